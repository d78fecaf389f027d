// A list of texts for the list controls to show, kept where it already
// lives: its owner says how many rows there are and gives the bytes of one
// row when asked; the model turns a row into Qt text only when a view asks
// for it (to paint it, or for a screen reader). Whoever changes the texts
// announces each change through the model, so that a view redraws the rows
// that changed and nothing else.
#pragma once

#include <string>
#include <string_view>

#include <QAbstractListModel>

#include "runtime/status.h"
#include "toolkit/ansi_text.h"

namespace toolkit {

// What a list shows, row by row.
class TextSource {
public:
    virtual ~TextSource() = default;
    virtual int Count() const = 0;
    // The bytes of row `row` (0..Count()-1).
    virtual std::string Text(int row) const = 0;
    // Replaces row `row`; a list the user cannot change through its control
    // refuses.
    virtual runtime::Status SetText(int row, std::string_view text);
};

class TextListModel final : public QAbstractListModel {
public:
    // `source` outlives the model.
    TextListModel(TextSource& source, TextConversion conversion, QObject* parent = nullptr);

    int Count() const { return source_.Count(); }
    // The bytes of row `row`, or the list-index failure when there is none.
    runtime::Result<std::string> Text(int row) const;
    // Replaces row `row` through the source, which announces the change.
    runtime::Status SetText(int row, std::string_view text);
    const TextConversion& Conversion() const { return conversion_; }
    // Every row reads anew.
    void SetConversion(TextConversion conversion);

    // The announcements, each pair around the change of the source itself.
    void BeginInsert(int first, int last) { beginInsertRows({}, first, last); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int first, int last) { beginRemoveRows({}, first, last); }
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // After the change: row `row` reads otherwise.
    void Changed(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TextSource& source_;
    TextConversion conversion_;
};

}  // namespace toolkit
