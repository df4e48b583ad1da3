#include "window/Fonts.h"

QStringList LayoutFamilies(LayoutFace face) {
#ifdef Q_OS_WIN
    // "MS Sans Serif" is a bitmap face made for 96 dpi that does not scale with the screen;
    // Microsoft Sans Serif is its outline successor. YaHei is the Chinese UI face since
    // Vista, SimSun the one before it.
    const QString latin = face == LayoutFace::Arial ? QStringLiteral("Arial")
                                                    : QStringLiteral("Microsoft Sans Serif");
    return {latin, QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
#else
    // Liberation Sans has Arial's advance widths glyph for glyph, so the layout's fixed
    // fields hold what they were drawn for; Arimo is the same design under its upstream
    // name. It stands in for MS Sans Serif too: at 11 pixels its digits are 6.1 pixels wide,
    // and every figure fits its field, where DejaVu Sans, the usual fallback, takes 7.0 and
    // cuts the totals. Without a Chinese face named here fontconfig picks one by the
    // process's locale, and outside zh_CN that may draw the Japanese forms of the captions.
    (void)face;
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
            QStringLiteral("Noto Sans CJK SC")};
#endif
}

QFont LayoutFont(LayoutFace face, int pixels, bool bold) {
    QFont font;
    font.setFamilies(LayoutFamilies(face));
    font.setPixelSize(pixels);
    font.setBold(bold);
    // Whole-pixel advances would widen every digit by up to a pixel at small sizes.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}
