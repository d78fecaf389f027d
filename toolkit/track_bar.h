// The track bar: a slider over a range of positions. Its event runs on what
// the user does only: setting the range or the position from code runs no
// handler.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include <QPixmap>
#include <QSlider>

#include "toolkit/application.h"

namespace toolkit {

// The failure of a property set outside its range: "Propriété %s hors
// limites", %s being the control's class name.
std::string PropertyOutOfRangeMessage(std::string_view className);

// A horizontal slider with a tick at every position, below the groove. The
// groove and the thumb keep clear of the slider's ends, where the controls
// beside it may reach over it.
class TrackBar : public QSlider {
public:
    explicit TrackBar(QWidget* parent);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    // Each fails with "Propriété TTrackBar hors limites" and changes nothing
    // when the range would be empty or the position outside it. Narrowing
    // the range below the position moves the position with it.
    runtime::Status SetMin(int value);
    runtime::Status SetMax(int value);
    runtime::Status SetPosition(int value);
    // A screen reader reads the position plus this offset: the number the
    // page shows for it, 1 for the first position when the page counts
    // from 1.
    void SetAccessibleOffset(int offset) { accessibleOffset_ = offset; }
    int AccessibleOffset() const { return accessibleOffset_; }

    // When the user moves the thumb (mouse or keyboard), and when the user
    // releases it, moved or not.
    Event OnChange;

    // The blank margin at each end.
    static constexpr int EndMargin = 12;

protected:
    void initStyleOption(QStyleOptionSlider* option) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool fromCode_ = false;
    int accessibleOffset_ = 0;
    // The tick marks as last drawn, and what they were drawn for.
    QPixmap ticks_;
    std::tuple<QSize, int, int, int, qint64, qreal, bool> ticksKey_;
};

}  // namespace toolkit
