// The pictures and sounds of an installation. init and demo copy in every
// file the program opens, at the size the screens lay it out; the plant
// picture draws, under each lamp and display of the run screen, the part of
// the plant that control stands for.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

const std::string kAdmin = KORVAN_BUILD_DIR "/korvan-admin";
const std::string kSources = KORVAN_SOURCE_DIR "/assets/library";

int runShell(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Picture {
  const char* name;
  int width, height;  // 0: any size
};

// Every picture the screens open from library/, at the size they show it.
// report.bmp and door.bmp serve the toolbar and the order screen alike; they
// are the toolbar's size and the order screen scales them down.
const Picture kPictures[] = {
    {"Close.bmp", 34, 34},   {"Report2.bmp", 34, 34}, {"Control.bmp", 34, 34}, {"TEST.bmp", 34, 34},
    {"Prjadd.bmp", 34, 34},  {"Timer.bmp", 34, 34},   {"Folder.bmp", 34, 34},  {"Calc.bmp", 34, 34},
    {"report.bmp", 34, 34},  {"newfile.bmp", 34, 34}, {"door.bmp", 34, 34},    {"prev.bmp", 14, 14},
    {"next.bmp", 14, 14},    {"top.bmp", 14, 14},     {"bottom.bmp", 14, 14},  {"new.bmp", 14, 14},
    {"config.bmp", 14, 14},  {"del.bmp", 14, 14},     {"inspsma.bmp", 14, 14}, {"save.bmp", 14, 14},
    {"cancel.bmp", 14, 14},  {"SW_ON.bmp", 30, 20},   {"SW_OFF.bmp", 30, 20},  {"LM_ON.bmp", 20, 20},
    {"LM_OFF.bmp", 20, 20},  {"SW_UP.bmp", 24, 24},   {"SW_DN.bmp", 24, 24},   {"MAIN.BMP", 600, 400},
    {"goodbye.bmp", 125, 60}, {"welcome.bmp", 0, 0},  {"noimage.bmp", 150, 100}, {"mixproc.bmp", 640, 480},
};

std::vector<std::string> soundNames() {
  std::vector<std::string> names;
  for (int n : {1, 2, 4, 5, 6, 7, 8, 9, 11, 26}) names.push_back((n < 10 ? "TSound0" : "TSound") + std::to_string(n) + ".wav");
  for (int n = 0; n <= 22; ++n) names.push_back((n < 10 ? "Number0" : "Number") + std::to_string(n) + ".wav");
  names.push_back("loop1.wav");
  return names;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Seconds of sound in a PCM WAVE file; a reason when it is not one a player
// takes (RIFF/WAVE, a PCM "fmt " chunk before a "data" chunk that the file
// holds whole).
std::string wavSeconds(const std::string& b, double& seconds) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return "not RIFF/WAVE";
  if (le32(b, 4) + 8 != b.size()) return "RIFF length differs from the file's";
  std::uint32_t byteRate = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t len = le32(b, at + 4);
    if (at + 8 + len > b.size()) return "chunk " + id + " runs past the end";
    if (id == "fmt ") {
      if (len < 16 || le16(b, at + 8) != 1) return "not PCM";
      if (le16(b, at + 10) < 1 || le32(b, at + 12) < 8000) return "no channels or a bad rate";
      byteRate = le32(b, at + 16);
    } else if (id == "data") {
      if (byteRate == 0) return "data before fmt";
      seconds = static_cast<double>(len) / byteRate;
      return "";
    }
    at += 8 + len + (len & 1);
  }
  return "no data chunk";
}

void expectInstalled(const fs::path& tableDir) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const fs::path file = tableDir / "library" / p.name;
    const std::string bytes = test::readBytes(file);
    ASSERT_GE(bytes.size(), 2u) << file;
    EXPECT_EQ(bytes.substr(0, 2), "BM") << "a Windows bitmap";
    QImageReader reader(QString::fromStdString(file.string()));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    if (p.width) {
      EXPECT_EQ(image.width(), p.width);
      EXPECT_EQ(image.height(), p.height);
    } else {
      EXPECT_GE(image.width(), 100);
    }
  }
  for (const std::string& name : soundNames()) {
    SCOPED_TRACE(name);
    double seconds = 0;
    EXPECT_EQ(wavSeconds(test::readBytes(tableDir / "sounds" / name), seconds), "");
    EXPECT_GT(seconds, 0.1) << "something is said";
    EXPECT_LT(seconds, 8.0) << "a prompt, not a speech";
  }
}

TEST(InstallationAssets, InitAndDemoCopyEveryPictureAndSoundAndKeepThoseThatExist) {
  test::TempDir tmp;
  const fs::path init = tmp / "init";
  // The table directory of a new configuration is the installation's own.
  ASSERT_EQ(runShell("printf 'ADMIN\\nsecret\\nsecret\\n' | " + kAdmin + " init " + init.string() + " >/dev/null"), 0);
  expectInstalled(init);

  // A plant's own main picture and sounds stay when init runs again.
  test::writeBytes(init / "library" / "MAIN.BMP", "our own");
  fs::remove(init / "sounds" / "TSound02.wav");
  ASSERT_EQ(runShell("printf 'ADMIN\\nsecret\\nsecret\\n' | " + kAdmin + " init " + init.string() + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(test::readBytes(init / "library" / "MAIN.BMP"), "our own");
  EXPECT_TRUE(fs::exists(init / "sounds" / "TSound02.wav")) << "a missing file is copied in again";

  const fs::path demo = tmp / "demo";
  ASSERT_EQ(runShell(kAdmin + " demo " + demo.string() + " --password demo >/dev/null"), 0);
  expectInstalled(demo);
}

// A control of the run screen: its place and size on the grid of 2 x 2
// pixels, and the part of the plant it stands for.
struct Control {
  std::string name;
  int row, col, width, height;
  std::string part;
};

// Where the run screen puts its controls, and what each one means: the
// output channels by the routine that switches them, the set-point switches
// by the scale and material, the inputs by what they sense.
const Control kScreen[] = {
    {"output1", 218, 95, 15, 10, "skip"},          {"output2", 218, 128, 15, 10, "skip"},
    {"output3", 148, 181, 15, 10, "skip"},         {"output4", 70, 71, 15, 10, "cement-scale"},
    {"output5", 77, 163, 15, 10, "water-scale"},   {"output6", 77, 244, 15, 10, "additive-scale"},
    {"output7", 161, 244, 15, 10, "mixer"},        {"output8", 188, 222, 15, 10, "mixer-gate"},
    {"output9", 188, 244, 15, 10, "mixer-gate"},   {"output10", 188, 266, 15, 10, "mixer-gate"},
    {"output11", 109, 288, 15, 10, "mixer-gate"},  {"output12", 77, 224, 15, 10, "additive-scale"},
    {"output13", 70, 95, 15, 10, "cement-scale"},  {"output14", 185, 108, 15, 10, "aggregate-hopper"},
    {"switch1.1", 138, 33, 15, 10, "bin1"},        {"switch1.2", 138, 58, 15, 10, "bin2"},
    {"switch1.3", 138, 83, 15, 10, "bin3"},        {"switch1.4", 138, 108, 15, 10, "bin4"},
    {"switch2.1", 33, 34, 15, 10, "silo1"},        {"switch2.2", 33, 59, 15, 10, "silo2"},
    {"switch2.3", 33, 84, 15, 10, "silo3"},        {"switch2.4", 33, 109, 15, 10, "silo4"},
    {"switch3.1", 25, 163, 15, 10, "water-feed"},  {"switch3.2", 38, 163, 15, 10, "water-feed"},
    {"switch4.1", 30, 213, 15, 10, "additive1"},   {"switch4.2", 30, 233, 15, 10, "additive2"},
    {"switch4.3", 30, 253, 15, 10, "additive3"},   {"switch4.4", 30, 273, 15, 10, "additive4"},
    {"input1", 218, 60, 10, 10, "skip"},           {"input2", 126, 217, 10, 10, "skip"},
    {"input3", 210, 10, 10, 10, "aggregate-hopper"}, {"input4", 68, 24, 10, 10, "cement-scale"},
    {"input5", 88, 142, 10, 10, "water-scale"},    {"input6", 93, 229, 10, 10, "additive-scale"},
    {"input7", 168, 201, 10, 10, "mixer-gate"},    {"input8", 168, 292, 10, 10, "mixer-gate"},
    {"weight1", 185, 60, 34, 9, "aggregate-hopper"}, {"weight2", 88, 61, 34, 9, "cement-scale"},
    {"weight3", 101, 153, 34, 9, "water-scale"},   {"weight4", 78, 263, 34, 9, "additive-scale"},
    {"link-status", 224, 10, 30, 9, "link-status"}, {"message1", 198, 195, 120, 9, "message-panel"},
    {"message2", 206, 195, 120, 9, "message-panel"}, {"message3", 214, 195, 120, 9, "message-panel"},
    {"message4", 222, 195, 120, 9, "message-panel"}, {"message5", 230, 195, 120, 9, "message-panel"},
    {"water-adjustment", 77, 188, 20, 10, "water-scale"}, {"water-up", 64, 192, 12, 12, "water-scale"},
    {"water-down", 88, 192, 12, 12, "water-scale"},
};

std::map<std::string, Control> readLampMap() {
  std::ifstream in(kSources + "/mixproc-lamps.txt");
  std::map<std::string, Control> m;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream f(line);
    Control c;
    if (f >> c.name >> c.row >> c.col >> c.width >> c.height >> c.part) m[c.name] = c;
  }
  return m;
}

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "test_assets";
  static char* argv[] = {name, nullptr};
  static QGuiApplication a(argc, argv);
  return a;
}

QImage render(const QByteArray& svg) {
  QSvgRenderer r(svg);
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  r.render(&p);
  return image;
}

TEST(PlantPicture, DrawsUnderEveryControlThePartItStandsFor) {
  app();
  QFile f(QString::fromStdString(kSources + "/mixproc.svg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray svg = f.readAll();
  const QImage whole = render(svg);

  const std::map<std::string, Control> drawn = readLampMap();
  EXPECT_EQ(drawn.size(), std::size(kScreen)) << "the picture's map lists the screen's controls, no others";
  std::map<std::string, QImage> without;
  for (const Control& c : kScreen) {
    SCOPED_TRACE(c.name);
    auto it = drawn.find(c.name);
    ASSERT_NE(it, drawn.end()) << "missing from mixproc-lamps.txt";
    const Control& d = it->second;
    const std::array<int, 4> at{d.row, d.col, d.width, d.height}, placed{c.row, c.col, c.width, c.height};
    EXPECT_EQ(at, placed) << "the picture was drawn for another place";
    EXPECT_EQ(d.part, c.part);

    // The part drawn there: the pixels under the control that change when
    // the part is left out of the picture.
    if (!without.count(c.part)) {
      const QByteArray tag = "<g id=\"" + QByteArray::fromStdString(c.part) + "\"";
      ASSERT_EQ(svg.count(tag), 1) << "one group for the part";
      QByteArray hidden = svg;
      hidden.replace(tag, tag + " display=\"none\"");
      without[c.part] = render(hidden);
    }
    const QImage& w = without[c.part];
    const QRect area(c.col * 2, c.row * 2, c.width * 2, c.height * 2);
    ASSERT_TRUE(whole.rect().contains(area));
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) changed += whole.pixel(x, y) != w.pixel(x, y);
    EXPECT_GE(changed * 10, area.width() * area.height() * 8)
        << "only " << changed << " of " << area.width() * area.height() << " pixels belong to " << c.part;
  }
}

}  // namespace
}  // namespace korvan
