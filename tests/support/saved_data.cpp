/*
 * Builds saved-game trees for tests from an in-memory description of titles, saves and files. The
 * tree can go into a host folder, or into a fresh disk image through the hddtool program. Utf16Le
 * and MetaFile produce the meta-file bytes. Both writers create each title folder and its files,
 * then each save folder and its files; the image writer uses one hddtool call per folder or file.
 * TwoTitles supplies the tree the tests share.
 */
#include "support/saved_data.h"

#include "platform/file.h"
#include "support/run_program.h"
#include "support/temp_files.h"


namespace savedata {

// Each input byte becomes one 16-bit unit, low byte first. A lead byte 110xxxxx merges with the
// low six bits of the next byte: "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9, written E9 00. Other
// bytes, including those of longer sequences, become single units.
std::vector<uint8_t> Utf16Le(const std::string& utf8, bool bom) {
  std::vector<uint8_t> out;
  if (bom) {
    out.push_back(0xFF);
    out.push_back(0xFE);
  }
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned unit = static_cast<unsigned char>(utf8[i]);
    // The i + 1 < size check stops a lead byte at the very end from reading past the string; that
    // byte is then written as its own unit.
    if ((unit & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      unit = ((unit & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      ++i;
    }
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return out;
}

std::vector<uint8_t> MetaFile(const std::string& key, const std::string& value) {
  // MetaFile always includes the byte-order mark through Utf16Le's default argument.
  return Utf16Le("[default]\r\n" + key + "=" + value + "\r\n");
}

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The bytes pass through a std::string unchanged, so zero bytes and non-text values survive.
  support::WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

void WriteToFolder(const std::string& udata, const std::vector<Title>& titles) {
  for (const Title& t : titles) {
    const std::string titleDir = udata + "/" + t.id;
    platform::MakeDirectories(titleDir);
    for (const File& f : t.files) WriteBytes(titleDir + "/" + f.name, f.bytes);
    for (const Save& s : t.saves) {
      const std::string saveDir = titleDir + "/" + s.folder;
      platform::MakeDirectories(saveDir);
      for (const File& f : s.files) WriteBytes(saveDir + "/" + f.name, f.bytes);
    }
  }
}

bool HddTool(const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> argv = {std::string(QOR_TOOLS_DIR) + "/hddtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out, err;
  const bool ok = support::RunProgramCapture(argv, &out, &err);
  // The message names the subcommand and the fourth argument, which is the folder for mkdir and
  // the staged host file for put. Only the failing call's standard error is kept.
  if (!ok && error) *error = "hddtool " + args[0] + " " + (args.size() > 3 ? args[3] : "") + ": " + err;
  return ok;
}

bool WriteToImage(const std::string& image, const std::vector<Title>& titles, std::string* error) {
  const std::string scratch = support::MakeTempFolder("savedata");
  // Each file is first written into the scratch folder under its own name, then copied by hddtool
  // to `path` inside partition E:.
  auto put = [&](const File& f, const std::string& path) {
    const std::string host = scratch + "/" + f.name;
    WriteBytes(host, f.bytes);
    return HddTool({"put", image, "E:", host, path}, error);
  };
  // Chaining with `ok &&` skips every later hddtool call once one fails, so `error` holds the
  // first failure; the scratch folder is removed either way.
  bool ok = HddTool({"create", image}, error) && HddTool({"mkdir", image, "E:", "UDATA"}, error);
  for (const Title& t : titles) {
    const std::string titleDir = "UDATA/" + t.id;
    ok = ok && HddTool({"mkdir", image, "E:", titleDir}, error);
    for (const File& f : t.files) ok = ok && put(f, titleDir + "/" + f.name);
    for (const Save& s : t.saves) {
      const std::string saveDir = titleDir + "/" + s.folder;
      ok = ok && HddTool({"mkdir", image, "E:", saveDir}, error);
      for (const File& f : s.files) ok = ok && put(f, saveDir + "/" + f.name);
    }
  }
  support::RemoveTree(scratch);
  return ok;
}

std::vector<Title> TwoTitles() {
  // The same 300-byte filler serves as all three image files of the first title.
  const std::vector<uint8_t> icon(300, 0x5A);
  // The first title's TitleMeta.xbx is written out by hand in the layout MetaFile produces. Its
  // saves' data files of 16384 and 20000 bytes give them different sizes.
  Title racer{"4D530004",
              {{"TitleMeta.xbx", Utf16Le("[default]\r\nTitleName=Racer 2\r\n")},
               {"TitleImage.xbx", icon},
               {"SaveImage.xbx", icon},
               {"Settings.dat", std::vector<uint8_t>(100, 1)}},
              {{"SAVE0001",
                {{"SaveMeta.xbx", MetaFile("Name", "Lap record")},
                 {"SaveImage.xbx", icon},
                 {"data.bin", std::vector<uint8_t>(16384, 2)}}},
               {"SAVE0002", {{"SaveMeta.xbx", MetaFile("Name", "Season")}, {"data.bin", std::vector<uint8_t>(20000, 3)}}}}};
  // The second title has only a meta file, and its one save folder holds a single one-byte file
  // and no SaveMeta.xbx.
  Title arena{"41560001",
              {{"TitleMeta.xbx", MetaFile("TitleName", "Arena")}},
              {{"Slot1", {{"progress.sav", std::vector<uint8_t>(1, 4)}}}}};
  return {racer, arena};
}

}  // namespace savedata
