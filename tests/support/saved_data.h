// Saved-data trees for the saved-game catalogue's tests: TitleMeta.xbx and SaveMeta.xbx written
// byte by byte from the format (UTF-16LE, the byte-order mark FF FE, CR LF line ends), and one
// description of titles and saves laid out either in a host folder or, through the hddtool test
// tool, in the E partition of a new hard-disk image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace savedata {

// Text as UTF-16LE units (ASCII and two-byte UTF-8 sequences only), with the byte-order mark
// first when `bom` is set.
std::vector<uint8_t> Utf16Le(const std::string& utf8, bool bom = true);
// A meta file: "[default]" and one "key=value" line, each line ended by CR LF.
std::vector<uint8_t> MetaFile(const std::string& key, const std::string& value);

struct File {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct Save {
  std::string folder;
  std::vector<File> files;  // SaveMeta.xbx, SaveImage.xbx and data files alike
};

struct Title {
  std::string id;
  std::vector<File> files;  // TitleMeta.xbx, TitleImage.xbx, SaveImage.xbx, ...
  std::vector<Save> saves;
};

// Writes the titles below the host folder `udata` (created as needed).
void WriteToFolder(const std::string& udata, const std::vector<Title>& titles);
// Creates an 8 GB image with hddtool and writes "UDATA" with the titles into its E partition;
// false when a hddtool call failed (`error` tells which).
bool WriteToImage(const std::string& image, const std::vector<Title>& titles, std::string* error);
// Runs hddtool with the arguments; false on a failure, with its standard error in `error`.
bool HddTool(const std::vector<std::string>& args, std::string* error = nullptr);

// Two titles with saves, the tree the image and folder tests share: "4D530004" ("Racer 2",
// two saves, title image) and "41560001" ("Arena", one save named by its folder, no image).
std::vector<Title> TwoTitles();

}  // namespace savedata
