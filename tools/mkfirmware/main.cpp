// mkfirmware DESCRIPTION OUTPUT: builds a firmware image file from a text
// description (see mkfirmware.h for the directives).

#include <cstdio>
#include <fstream>
#include <iostream>

#include "mkfirmware.h"

// Exit code 2 means wrong usage. Exit code 1 means the description could not be read, BuildImage
// rejected it, or the image could not be written.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: mkfirmware DESCRIPTION OUTPUT\n";
        return 2;
    }
    std::ifstream description(argv[1]);
    if (!description) {
        std::cerr << "mkfirmware: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> image;
    std::string error;
    if (!mkfw::BuildImage(description, image, error)) {
        std::cerr << "mkfirmware: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    // Closing before the check makes a failed final flush show up in the stream state; on failure
    // the partial output file is removed.
    out.close();
    if (!out) {
        std::cerr << "mkfirmware: cannot write " << argv[2] << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
