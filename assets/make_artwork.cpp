// Draws the program's artwork once; the PNGs it writes are committed beside
// it, embedded in the editor, and the program icon at the icon theme's sizes
// in icons/ is installed. To draw them again:
//   g++ -std=c++20 -fPIC make_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_artwork
//   QT_QPA_PLATFORM=offscreen /tmp/make_artwork .
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

const QColor kInk(0x1d, 0x3a, 0x5f);
const QColor kSky(0x9c, 0xc9, 0xe8);
const QColor kLeaf(0xf2, 0xa6, 0x3b);

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A rounded tile with a stylised "&" between two "=": the pairs of a
// variables file.
void DrawEmblem(QPainter& p, const QRectF& box) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, kSky);
    fill.setColorAt(1, kInk);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.width() * 0.18, box.height() * 0.18);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(box.height() * 0.62));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("&"));
    p.setPen(QPen(kLeaf, box.height() * 0.07, Qt::SolidLine, Qt::RoundCap));
    const qreal y = box.bottom() - box.height() * 0.16;
    p.drawLine(QPointF(box.left() + box.width() * 0.22, y), QPointF(box.right() - box.width() * 0.22, y));
}

QImage Splash() {
    QImage image(484, 263, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 263);
    sky.setColorAt(0, QColor(0xf7, 0xfb, 0xff));
    sky.setColorAt(1, kSky);
    p.fillRect(image.rect(), sky);
    // Lines of "name=value&" pairs in the background, clear of the version
    // label drawn over the bottom right corner.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(11);
    p.setFont(mono);
    p.setPen(QColor(0x1d, 0x3a, 0x5f, 40));
    const QString line = QStringLiteral("fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&");
    for (int row = 0; row < 16; ++row) p.drawText(-(row * 37) % 300, 14 + row * 13, line + line);
    DrawEmblem(p, QRectF(36, 66, 96, 96));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(54);
    p.setFont(title);
    p.setPen(kInk);
    p.drawText(QRectF(150, 70, 320, 64), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ondrelle"));
    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(15);
    p.setFont(subtitle);
    p.drawText(QRectF(152, 134, 320, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Éditeur de variables Flash"));
    p.setPen(QPen(kLeaf, 3));
    p.drawLine(152, 166, 440, 166);
    return image;
}

QImage Emblem(int size) {
    QImage image = Canvas(size, size);
    QPainter p(&image);
    DrawEmblem(p, QRectF(0.5, 0.5, size - 1, size - 1));
    return image;
}

// The plus and minus glyphs of the small buttons.
QImage Sign(bool plus) {
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(plus ? QColor(0x2e, 0x8b, 0x3d) : QColor(0xc0, 0x39, 0x2b), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    if (plus) p.drawLine(QPointF(8, 3), QPointF(8, 13));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = Splash().save(dir + QStringLiteral("/splash.png"));
    ok = Emblem(32).save(dir + QStringLiteral("/about.png")) && ok;
    ok = Emblem(48).save(dir + QStringLiteral("/ondrelle.png")) && ok;
    ok = Sign(true).save(dir + QStringLiteral("/plus.png")) && ok;
    ok = Sign(false).save(dir + QStringLiteral("/minus.png")) && ok;
    ok = QDir(dir).mkpath(QStringLiteral("icons")) && ok;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        ok = Emblem(size).save(dir + QStringLiteral("/icons/ondrelle-%1.png").arg(size)) && ok;
    }
    return ok ? 0 : 1;
}
