// Test tool: writes a small Xbox disc image from the fixture builder.
//   mkxiso OUT [--title-id HEX] [--name TEXT] [--no-image] [--xbe-name NAME]
// The title image is the builder's fixed DXT1 pattern.
#include "support/xiso_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkxiso OUT [--title-id HEX] [--name TEXT] [--no-image] [--xbe-name NAME]\n");
    return 2;
  }
  support::XisoRecipe recipe;
  recipe.titleName = support::Utf16("Fixture Game");
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--title-id" && i + 1 < argc) {
      recipe.titleId = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
    } else if (a == "--name" && i + 1 < argc) {
      recipe.titleName = support::Utf16(argv[++i]);
    } else if (a == "--no-image") {
      recipe.withImage = false;
    } else if (a == "--xbe-name" && i + 1 < argc) {
      recipe.xbeName = argv[++i];
    } else {
      std::fprintf(stderr, "mkxiso: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  const std::vector<uint8_t> image = support::BuildXiso(recipe);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "mkxiso: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
