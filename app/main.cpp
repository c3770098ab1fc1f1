#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setObjectName(QStringLiteral("fVolumes"));
    w.setWindowTitle(QStringLiteral("Kadrix Pro Version 1.01"));
    w.show();
    return app.exec();
}
