// The Qt page painter writing a PDF: metrics, what it leaves out and says so
// once, and the pages it writes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <array>
#include <fstream>
#include <vector>

#include "platform/qt_page_painter.h"
#include "support/temp_dir.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication a(argc, argv);
  return a;
}

TEST(QtPagePainter, WritesPagesAndSaysOnceWhatItLeftOut) {
  app();
  test::TempDir dir;
  const std::string pdf = (dir / "out.pdf").string();
  const std::string emf = (dir / "logo.emf").string(), raw = (dir / "form.prn").string(),
                    png = (dir / "logo.png").string();
  std::ofstream(emf) << "not a picture Qt reads";
  std::ofstream(raw) << "\x1b@";
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(png)));

  std::vector<std::string> said;
  {
    PdfPagePainter p(QString::fromStdString(pdf));
    p.notify = [&](const std::string& m) { said.push_back(cp874::toUtf8(m)); };
    EXPECT_FALSE(p.isPrinter());
    EXPECT_EQ(p.dpiX(), 300);
    EXPECT_NEAR(p.pageWidth(), 2480, 1);  // A4 at 300 dpi, no margins
    p.setFont(1, PrintFont{"EucrosiaUPC", 0, -10});
    p.setFont(5, PrintFont{"EucrosiaUPC", 16, 50});
    p.setPen(2, 3);
    const std::string thai = cp874::fromUtf8("น้ำหนัก");
    EXPECT_GT(p.textWidth(thai, 1), 0);
    p.setFont(6, PrintFont{"EucrosiaUPC", 0, 50});
    EXPECT_GT(p.textWidth("WWWW", 6), p.textWidth("WWWW", 1));  // 50 px against 10 pt at 300 dpi
    EXPECT_LT(p.textWidth("WWWW", 5), p.textWidth("WWWW", 6));  // narrowed to 16 px a character
    ASSERT_TRUE(p.beginPage());
    p.drawText(100, 100, thai, 1);
    p.drawLine(100, 200, 1000, 200, 2);
    p.drawImage(100, 300, 100, 100, png);
    for (int i = 0; i < 2; ++i) {
      p.drawMetafile(emf);
      p.rawPassThrough(raw);
    }
    p.endPage();
    ASSERT_TRUE(p.beginPage());
    p.drawMetafile(png);  // a picture Qt reads is drawn over the page
    p.endPage();
    EXPECT_TRUE(p.endJob());
    EXPECT_FALSE(p.resolvedFamily(1).isEmpty());
  }
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("logo.emf"), std::string::npos);
  EXPECT_NE(said[1].find("form.prn"), std::string::npos);
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  EXPECT_NE(bytes.find("/Count 2"), std::string::npos);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PDF without what changes from run to run (its date and document id).
std::string stable(std::string pdf) {
  for (const char* field : {"/CreationDate", "/ID"}) {
    for (size_t at = pdf.find(field); at != std::string::npos; at = pdf.find(field, at + 1)) {
      const size_t end = pdf.find_first_of("\n/>", at + 1);
      pdf.replace(at, end - at, std::string(end - at, ' '));
    }
  }
  return pdf;
}

// Texts repeat, fonts are set up again under the same number, lines come
// between texts and pages end: widths are those of the font now set up, and
// the file is what plain Qt calls, every one made afresh, write.
TEST(QtPagePainter, RepeatedTextsAreMeasuredAndDrawnAsTheFirstTime) {
  app();
  test::TempDir dir;
  const std::string ours = (dir / "ours.pdf").string(), plain = (dir / "plain.pdf").string();
  const std::vector<std::string> texts = {cp874::fromUtf8("น้ำหนัก"), "1,234.50", cp874::fromUtf8("บริษัท ก่อสร้าง"), "A"};
  const PrintFont small{"Loma", 0, -10}, big{"Garuda", 0, 60}, narrow{"Loma", 20, 50};
  struct Step {
    int font;
    size_t text;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 40; ++i) steps.push_back({1 + i % 3, static_cast<size_t>(i * 7 % 4)});
  {
    PdfPagePainter p(QString::fromStdString(ours));
    p.setFont(1, small);
    p.setFont(2, big);
    p.setFont(3, narrow);
    p.setPen(2, 5);
    // Widths at the file's resolution, asked twice (the second from memory).
    QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
    probe.setResolution(300);
    auto expectWidths = [&] {
      for (int n = 1; n <= 3; ++n)
        for (const std::string& t : texts) {
          const int want = QFontMetrics(p.qfont(n), &probe).horizontalAdvance(QString::fromUtf8(cp874::toUtf8(t)));
          EXPECT_EQ(p.textWidth(t, n), want);
          EXPECT_EQ(p.textWidth(t, n), want);
        }
    };
    expectWidths();
    const int before = p.textWidth(texts[0], 1);
    ASSERT_TRUE(p.beginPage());
    for (size_t i = 0; i < steps.size(); ++i) {
      if (i == 20) {
        p.endPage();
        ASSERT_TRUE(p.beginPage());
        p.setFont(1, big);  // the same number, another font
        EXPECT_GT(p.textWidth(texts[0], 1), before);
        expectWidths();
      }
      p.drawText(100, 100 + 60 * static_cast<int>(i % 20), texts[steps[i].text], steps[i].font);
      if (i % 3 == 0) p.drawLine(50, 90 + 60 * static_cast<int>(i % 20), 2000, 90 + 60 * static_cast<int>(i % 20), 1 + i % 2);
    }
    p.endPage();
    ASSERT_TRUE(p.endJob());
  }
  {
    // The same through Qt directly, every font, pen and text made for its call.
    PdfPagePainter fonts(QString::fromStdString((dir / "unused.pdf").string()));
    fonts.setFont(1, small);
    fonts.setFont(2, big);
    fonts.setFont(3, narrow);
    QFont first1 = fonts.qfont(1);
    fonts.setFont(4, big);
    QPdfWriter w(QString::fromStdString(plain));
    w.setResolution(300);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setCreator("Korvan");
    QPainter q(&w);
    QFont f1 = first1;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (i == 20) {
        w.newPage();
        f1 = fonts.qfont(4);
      }
      const QFont f = steps[i].font == 1 ? f1 : fonts.qfont(steps[i].font);
      q.setFont(f);
      q.setPen(Qt::black);
      const QFontMetrics fm(f, &w);
      q.drawText(QPointF(100, 100 + 60 * static_cast<int>(i % 20) + fm.ascent()),
                 QString::fromUtf8(cp874::toUtf8(texts[steps[i].text])));
      if (i % 3 == 0) {
        QPen pen(Qt::black);
        pen.setWidth(i % 2 ? 5 : 1);
        q.setPen(pen);
        q.drawLine(50, 90 + 60 * static_cast<int>(i % 20), 2000, 90 + 60 * static_cast<int>(i % 20));
      }
    }
    q.end();
  }
  EXPECT_TRUE(stable(readFile(ours)) == stable(readFile(plain)));
}

// A job lays out on a 300-dpi page whatever the device's resolution: the
// same measures, and the same sizes on paper, at 1200 dpi as at 300.
TEST(QtPagePainter, EveryDeviceShowsTheJobsThreeHundredDpiPage) {
  app();
  test::TempDir dir;
  std::vector<std::array<int, 4>> measures;
  for (int dpi : {300, 1200, 96}) {
    PdfPagePainter p(QString::fromStdString((dir / ("at" + std::to_string(dpi) + ".pdf")).string()), dpi);
    p.setFont(1, PrintFont{"EucrosiaUPC", 0, -10});
    p.setFont(5, PrintFont{"EucrosiaUPC", 16, 50});
    measures.push_back({static_cast<int>(p.dpiX()), p.pageWidth(), p.textWidth("0123456789", 1),
                        p.textWidth("0123456789", 5)});
  }
  for (std::size_t i = 1; i < measures.size(); ++i) {
    EXPECT_EQ(measures[i][0], 300);
    EXPECT_NEAR(measures[i][1], measures[0][1], 2);
    EXPECT_NEAR(measures[i][2], measures[0][2], measures[0][2] / 20 + 1) << "10 pt";
    EXPECT_NEAR(measures[i][3], measures[0][3], measures[0][3] / 20 + 1) << "50 job pixels";
  }
}

TEST(QtPagePainter, AJobThatCannotWriteItsFileFails) {
  app();
  PdfPagePainter p("/nonexistent-dir/x.pdf");
  EXPECT_FALSE(p.beginPage() && p.endJob());
}

}  // namespace
}  // namespace korvan
