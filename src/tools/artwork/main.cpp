// korvan-artwork MANIFEST SOURCEDIR OUTDIR [FORMAT]: renders the pictures of
// an installation from their SVG sources. Each manifest line names a picture
// file and its source ("MAIN.BMP  main.svg"); '#' starts a comment. The
// picture takes the source's own width and height, so a source drawn at the
// wrong size shows up as a picture of the wrong size rather than a stretched
// one. Pictures are Windows bitmaps unless FORMAT (e.g. "png", for looking at
// them) says otherwise; the file name then gets that extension instead.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

int svgComplaints = 0;

// A source that the renderer does not fully understand would come out with
// parts missing, so its complaints fail the run. The platform's remarks about
// the session (no runtime directory on a build machine) do not matter here.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && std::strcmp(context.category, "qt.svg") == 0) {
    ++svgComplaints;
  } else if (type < QtCriticalMsg && text.startsWith("QStandardPaths:")) {
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(onMessage);
  // Text in the pictures needs the font database, which needs a platform;
  // the offscreen one needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4 && args.size() != 5) {
    std::fprintf(stderr, "usage: korvan-artwork MANIFEST SOURCEDIR OUTDIR [FORMAT]\n");
    return 2;
  }
  const QString sourceDir = args[2], outDir = args[3];
  const QString format = args.size() == 5 ? args[4] : QString("bmp");
  QFile manifest(args[1]);
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "korvan-artwork: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QTextStream in(&manifest);
  int failures = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine().section('#', 0, 0).simplified();
    if (line.isEmpty()) continue;
    const QStringList f = line.split(' ');
    if (f.size() != 2) {
      std::fprintf(stderr, "korvan-artwork: bad line: %s\n", qPrintable(line));
      ++failures;
      continue;
    }
    const int complaintsBefore = svgComplaints;
    QSvgRenderer svg(sourceDir + '/' + f[1]);
    if (!svg.isValid() || svgComplaints != complaintsBefore) {
      std::fprintf(stderr, "korvan-artwork: cannot render %s\n", qPrintable(f[1]));
      ++failures;
      continue;
    }
    QImage image(svg.defaultSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      svg.render(&p);
    }
    QString name = f[0];
    if (format != "bmp") name = QFileInfo(name).completeBaseName() + '.' + format;
    if (!image.save(outDir + '/' + name, format.toLatin1().constData())) {
      std::fprintf(stderr, "korvan-artwork: cannot write %s\n", qPrintable(name));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
