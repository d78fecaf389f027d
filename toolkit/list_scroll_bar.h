// The vertical scroll bar of a list box.
#pragma once

class QScrollBar;
class QWidget;

namespace toolkit {

// A list's scroll bar, drawn again only when it would look otherwise. One
// row more or less in a list of thousands moves the slider by less than a
// pixel; Qt draws the whole bar again on every change of its range or value,
// and with it the window behind it, which costs more than the row itself.
// Whether the look changed is decided just before the window is next drawn
// (a row appended and then scrolled to brings the slider back where it was
// drawn), so that what is drawn is always the bar as it stands.
QScrollBar* NewListScrollBar(QWidget* parent);

}  // namespace toolkit
