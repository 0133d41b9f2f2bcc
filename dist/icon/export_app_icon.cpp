// export_app_icon: writes the program's icon, drawn by the same routine that draws the window
// icon, as the files of the hicolor icon theme.
//
//   export_app_icon OUTPUT_FOLDER SIZE...
//
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/lumavex.png for each size (pixels) and
// OUTPUT_FOLDER/scalable/apps/lumavex.svg, the same drawing calls written as SVG shapes. Exits
// non-zero, and names the reason, when a file cannot be written or the drawing uses something
// the SVG writer does not translate.
#include <array>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include "app/app_icon.h"

namespace {

// paint_app_icon draws into this square of its painter's coordinates.
constexpr int drawing_size = 32;

// The largest icon the hicolor theme has a folder for; a larger size is a typing mistake.
constexpr int largest_size = 1024;

std::string number(double value)
{
    // Seven significant digits: far finer than a pixel at any size an icon is shown at, and
    // written without regard to the process locale.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 7);
    return std::string(buffer.data(), result.ptr);
}

// Appends every part to text. (Written with += throughout: GCC 12 at -O3 warns falsely about
// "literal" + std::string, and the package is built at -O3.)
template <typename... Parts>
void append(std::string& text, const Parts&... parts)
{
    ((text += parts), ...);
}

std::string colour(const QColor& c)
{
    static const char* const digits = "0123456789abcdef";
    std::string text = "#";
    for (const int part : {c.red(), c.green(), c.blue()}) {
        text += digits[part / 16];
        text += digits[part % 16];
    }
    return text;
}

// A paint engine that writes what it is asked to draw as SVG elements, for the plain subset
// that the icon uses: solid fills and solid pens, paths, lines and polygons, affine
// transformations, antialiased. Anything else marks the drawing as untranslatable, with the
// reason, instead of being left out silently.
class SvgWriterEngine final : public QPaintEngine {
public:
    SvgWriterEngine() : QPaintEngine(AllFeatures) {}

    // The integer forms convert to the floating-point ones overridden here.
    using QPaintEngine::drawLines;
    using QPaintEngine::drawPoints;
    using QPaintEngine::drawPolygon;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyBrush)
            m_brush = state.brush();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyHints)
            m_antialiased = state.renderHints().testFlag(QPainter::Antialiasing);
        if ((dirty & (DirtyClipPath | DirtyClipRegion)) && state.clipOperation() != Qt::NoClip)
            refuse("clipping");
        if ((dirty & DirtyOpacity) && state.opacity() != 1.0)
            refuse("painter opacity");
        if ((dirty & DirtyCompositionMode) && state.compositionMode() != QPainter::CompositionMode_SourceOver)
            refuse("a composition mode other than source-over");
    }

    void drawPath(const QPainterPath& path) override
    {
        std::string d;
        QPointF start;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                close_if_back_at(start, path, i, d);
                start = e;
                append(d, "M", number(e.x), " ", number(e.y));
            } else if (e.isLineTo()) {
                append(d, "L", number(e.x), " ", number(e.y));
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element end = path.elementAt(i + 2);
                append(d, "C", number(e.x), " ", number(e.y), " ", number(c2.x), " ", number(c2.y), " ",
                       number(end.x), " ", number(end.y));
                i += 2;
            } else {
                refuse("a path element it cannot read");
            }
        }
        close_if_back_at(start, path, path.elementCount(), d);
        const char* rule = path.fillRule() == Qt::OddEvenFill ? "evenodd" : "nonzero";
        std::string opening;
        append(opening, "<path d=\"", d, "\" fill-rule=\"", rule, "\"");
        shape(opening, true);
    }

    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            std::string opening;
            append(opening, "<line x1=\"", number(lines[i].x1()), "\" y1=\"", number(lines[i].y1()), "\" x2=\"",
                   number(lines[i].x2()), "\" y2=\"", number(lines[i].y2()), "\"");
            shape(opening, false);
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        std::string opening = mode == PolylineMode ? "<polyline points=\"" : "<polygon points=\"";
        for (int i = 0; i < count; ++i)
            append(opening, i == 0 ? "" : " ", number(points[i].x()), ",", number(points[i].y()));
        opening += "\"";
        if (mode == PolylineMode) {
            shape(opening, false);
        } else {
            append(opening, " fill-rule=\"", mode == OddEvenMode ? "evenodd" : "nonzero", "\"");
            shape(opening, true);
        }
    }

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { refuse("pixmaps"); }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { refuse("images"); }
    void drawTextItem(const QPointF&, const QTextItem&) override { refuse("text"); }
    void drawPoints(const QPointF*, int) override { refuse("points"); }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { refuse("pixmaps"); }

    const std::string& elements() const { return m_elements; }
    // Empty while every call could be written.
    const std::string& refusal() const { return m_refusal; }

private:
    void refuse(const std::string& what)
    {
        if (m_refusal.empty())
            append(m_refusal, "the SVG writer does not translate ", what);
    }

    // Qt closes a subpath by a line back to its first point; SVG needs the "Z" as well so that
    // a stroke joins there as Qt's stroker does.
    static void close_if_back_at(QPointF start, const QPainterPath& path, int next, std::string& d)
    {
        if (next > 0 && !d.empty() && QPointF(path.elementAt(next - 1)) == start)
            d += "Z";
    }

    std::string fill_attributes(bool fills)
    {
        if (!fills || m_brush.style() == Qt::NoBrush)
            return " fill=\"none\"";
        if (m_brush.style() != Qt::SolidPattern) {
            refuse("brushes other than solid ones");
            return {};
        }
        std::string text;
        append(text, " fill=\"", colour(m_brush.color()), "\"");
        if (m_brush.color().alpha() != 255)
            append(text, " fill-opacity=\"", number(m_brush.color().alphaF()), "\"");
        return text;
    }

    std::string stroke_attributes()
    {
        if (m_pen.style() == Qt::NoPen)
            return " stroke=\"none\"";
        if (m_pen.style() != Qt::SolidLine || m_pen.brush().style() != Qt::SolidPattern)
            refuse("pens other than solid lines");
        if (m_pen.isCosmetic())
            refuse("cosmetic pens");
        std::string text;
        append(text, " stroke=\"", colour(m_pen.color()), "\" stroke-width=\"", number(m_pen.widthF()), "\"");
        if (m_pen.color().alpha() != 255)
            append(text, " stroke-opacity=\"", number(m_pen.color().alphaF()), "\"");
        switch (m_pen.capStyle()) {
        case Qt::FlatCap: text += " stroke-linecap=\"butt\""; break;
        case Qt::SquareCap: text += " stroke-linecap=\"square\""; break;
        case Qt::RoundCap: text += " stroke-linecap=\"round\""; break;
        default: refuse("this cap style"); break;
        }
        switch (m_pen.joinStyle()) {
        case Qt::BevelJoin: text += " stroke-linejoin=\"bevel\""; break;
        case Qt::RoundJoin: text += " stroke-linejoin=\"round\""; break;
        default: refuse("joins other than bevel and round ones"); break;
        }
        return text;
    }

    void shape(const std::string& opening, bool fills)
    {
        if (!m_antialiased)
            refuse("drawing without antialiasing");
        if (m_transform.type() == QTransform::TxProject)
            refuse("perspective transformations");
        append(m_elements, "  ", opening, fill_attributes(fills), stroke_attributes());
        if (!m_transform.isIdentity()) {
            append(m_elements, " transform=\"matrix(", number(m_transform.m11()), " ", number(m_transform.m12()), " ",
                   number(m_transform.m21()), " ", number(m_transform.m22()), " ", number(m_transform.dx()), " ",
                   number(m_transform.dy()), ")\"");
        }
        m_elements += "/>\n";
    }

    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    bool m_antialiased = false;
    std::string m_elements;
    std::string m_refusal;
};

// The device that SvgWriterEngine draws on: a drawing_size square at 96 dots per inch.
class SvgWriterDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const SvgWriterEngine& engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return drawing_size;
        case PdmWidthMM:
        case PdmHeightMM:
            return drawing_size * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    mutable SvgWriterEngine m_engine;
};

bool write_file(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

int fail(std::string_view message)
{
    std::cerr << "export_app_icon: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return fail("usage: export_app_icon OUTPUT_FOLDER SIZE...");
    const QString folder = QString::fromLocal8Bit(argv[1]);

    for (int i = 2; i < argc; ++i) {
        const std::string text = argv[i];
        int size = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > largest_size)
        {
            std::string message;
            append(message, "a size is a number of pixels from 1 to ", std::to_string(largest_size), ", not \"", text, "\"");
            return fail(message);
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(static_cast<double>(size) / drawing_size, static_cast<double>(size) / drawing_size);
        lumavex::paint_app_icon(painter);
        painter.end();
        const QString path = QStringLiteral("%1/%2x%2/apps/lumavex.png").arg(folder).arg(size);
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG"))
            return fail(std::string("cannot write ").append(path.toStdString()));
    }

    SvgWriterDevice device;
    QPainter painter(&device);
    lumavex::paint_app_icon(painter);
    painter.end();
    if (!device.engine().refusal().empty())
        return fail(device.engine().refusal());
    const std::string side = std::to_string(drawing_size);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    append(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", side, "\" height=\"", side, "\" viewBox=\"0 0 ",
           side, " ", side, "\">\n", device.engine().elements(), "</svg>\n");
    const QString svg_path = folder + QStringLiteral("/scalable/apps/lumavex.svg");
    if (!write_file(svg_path, QByteArray::fromStdString(svg)))
        return fail(std::string("cannot write ").append(svg_path.toStdString()));
    return 0;
}
