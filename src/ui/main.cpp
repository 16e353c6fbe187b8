// korvan: the plant's desktop program.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Korvan");
  return 0;
}
