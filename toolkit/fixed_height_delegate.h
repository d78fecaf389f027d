// Rows of one height, whatever the style would give them: the rows of the
// list box and of the combo box's drop-down list.
#pragma once

#include <QStyledItemDelegate>

namespace toolkit {

class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

}  // namespace toolkit
