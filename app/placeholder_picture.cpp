#include "app/placeholder_picture.h"

#include <QFile>

// The resources of a static library must be registered by hand; it has to happen outside
// any namespace.
static void register_app_resources()
{
    Q_INIT_RESOURCE(app);
}

namespace lumavex {

const Bytes& placeholder_picture()
{
    static const Bytes picture = [] {
        register_app_resources();
        QFile file(QStringLiteral(":/placeholder.png"));
        Bytes bytes;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            bytes.assign(data.begin(), data.end());
        }
        return bytes;
    }();
    return picture;
}

} // namespace lumavex
