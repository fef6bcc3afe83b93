#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The bytes of one of the program's embedded resources (a Qt resource path such as
// ":/MNDMSG/129"); nullopt when the program carries no such resource.
std::optional<std::vector<unsigned char>> ReadEmbeddedResource(std::string_view resourcePath);
