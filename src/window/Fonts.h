#pragma once

#include <QFont>
#include <QStringList>

// The two faces the window's layout was measured in. Neither exists on every system, and the
// one a font matcher picks in their place is often wider (DejaVu Sans sets "1,000.00 Mbps"
// 9 pixels wider than Arial at 11 pixels), so each is asked for by faces that are known to
// be there and known to fit.
enum class LayoutFace {
    Arial,       // the window, its pages, captions and the description and address fields
    MSSansSerif, // the figure fields and the adapter tabs
};

// The families asked for, first choice first: the face itself or its metric match, then the
// Simplified Chinese faces that the captions' Han characters fall back to.
QStringList LayoutFamilies(LayoutFace face);

// A font of face, pixels high (the layout's "-11" is 11 pixels), with advances left
// unhinted so that text is as wide as the face's own metrics say at every scale.
QFont LayoutFont(LayoutFace face, int pixels, bool bold = false);
