#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lumavex by Tavrel"));
    window.resize(870, 320);
    window.show();
    return QApplication::exec();
}
