# Packs a catalog source (resources/catalog/messages.txt format) at build time and embeds
# the result in target as the Qt resource :/MNDMSG/129, where the catalog's Load reads it.
function(cm_add_message_catalog target source)
  get_filename_component(source "${source}" ABSOLUTE)
  set(outputDir "${CMAKE_CURRENT_BINARY_DIR}/${target}_catalog")
  set(blob "${outputDir}/129")
  add_custom_command(
    OUTPUT "${blob}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${outputDir}"
    COMMAND catalog_packer "${source}" "${blob}"
    DEPENDS catalog_packer "${source}"
    COMMENT "Packing the message catalog for ${target}"
    VERBATIM)
  set_source_files_properties("${blob}" PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS 129)
  qt_add_resources(${target} "${target}_message_catalog" PREFIX "/MNDMSG" BASE "${outputDir}"
                   FILES "${blob}")
endfunction()
