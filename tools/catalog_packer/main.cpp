// Build-time tool: packs the catalog source into the resource the program embeds.
#include "tools/catalog_packer/catalog_packing.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: catalog_packer SOURCE.txt OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream input(argv[1], std::ios::binary);
        if (!input)
            throw std::runtime_error("cannot open the source");
        std::ostringstream source;
        source << input.rdbuf();
        const std::vector<unsigned char> resource = PackCatalog(ParseCatalogSource(source.str()));
        std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(resource.data()),
                     static_cast<std::streamsize>(resource.size()));
        output.close();
        if (!output)
            throw std::runtime_error("cannot write the output");
    } catch (const std::exception& error) {
        std::cerr << argv[1] << ": " << error.what() << '\n';
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
