/*
 * Implements the helpers the history windows share: texts looked up in the main bundle,
 * printf-formatted numbers given the locale's decimal point, a smaller font and a grid colour
 * derived from the application's, conversion between platform colours and QColor, and a
 * black-or-white text choice by a fill's luminance. The functions keep no state; they read only
 * the application font, the locale and the main bundle.
 */
#include "windows/history/HistoryWindowSupport.h"

#include "framework/TEVStringFormat.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>
#include <QLocale>

#include <cmath>

namespace historywindows {

QString localized(const QString& key)
{
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(key) : key;
}

QString userNumber(const char* format, double value)
{
    QString text = TEVStringFormat::withNumber(format, value);
    const QString point = QLocale().decimalPoint();
    // Only the point is swapped: 3.14 formats as "3.14" and becomes "3,14" where the locale's
    // point is a comma.
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QFont smallSystemFont()
{
    QFont font = QApplication::font();
    // A font sized in pixels reports no point size and is returned unchanged; otherwise it is 1.5
    // points smaller but not below 7, so 13 gives 11.5 and 8 gives 7.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    return font;
}

QColor gridColor(const QPalette& palette)
{
    // Between the window background and the mid tone, as light as a grid behind curves should be.
    const QColor window = palette.color(QPalette::Window);
    const QColor mid = palette.color(QPalette::Mid);
    // One third window, two thirds mid: a window component of 240 and a mid one of 150 give 180.
    return QColor((window.red() + 2 * mid.red()) / 3, (window.green() + 2 * mid.green()) / 3,
                  (window.blue() + 2 * mid.blue()) / 3);
}

QColor toQColor(const std::shared_ptr<platform::Color>& color, const QColor& fallback)
{
    if (!color)
        return fallback;
    return QColor::fromRgbF(color->red(), color->green(), color->blue(), color->alpha());
}

std::shared_ptr<platform::Color> fromQColor(const QColor& color)
{
    if (!color.isValid())
        return nullptr;
    const QColor rgb = color.toRgb();
    return platform::Color::rgb(platform::Color::Space::DeviceRGB, rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QColor textColorOn(const QColor& fill)
{
    const auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    const QColor rgb = fill.toRgb();
    const float luminance = 0.2126f * linear(rgb.redF()) + 0.7152f * linear(rgb.greenF()) + 0.0722f * linear(rgb.blueF());
    // Where black and white read equally well: (L + 0.05) / 0.05 = 1.05 / (L + 0.05).
    return luminance > 0.179f ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace historywindows
