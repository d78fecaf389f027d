/*
 * Serves a list of texts to Qt views straight from its source, keeping no copy of the rows. Views
 * come in through rowCount and data, which decodes a row's bytes on demand; other code uses Text
 * and SetText, which check the row and pass raw bytes. With nothing cached, views learn of a
 * change only when it is announced.
 */
#include "toolkit/text_list_model.h"

#include "runtime/messages.h"

namespace toolkit {

namespace {

runtime::Status ListIndexError(int index) { return runtime::Status::Fail(runtime::ListIndexMessage(index)); }

}  // namespace

// Fails with the index message even for an existing row, unless the source overrides it.
runtime::Status TextSource::SetText(int row, std::string_view) { return ListIndexError(row); }

TextListModel::TextListModel(TextSource& source, TextConversion conversion, QObject* parent)
    : QAbstractListModel(parent), source_(source), conversion_(conversion) {}

void TextListModel::SetConversion(TextConversion conversion) {
    // A reset clears a view's selection, so an equal conversion must not cause one.
    if (conversion == conversion_) return;
    beginResetModel();
    conversion_ = conversion;
    endResetModel();
}

runtime::Result<std::string> TextListModel::Text(int row) const {
    if (row < 0 || row >= source_.Count()) return ListIndexError(row);
    return source_.Text(row);
}

runtime::Status TextListModel::SetText(int row, std::string_view text) {
    if (row < 0 || row >= source_.Count()) return ListIndexError(row);
    return source_.SetText(row, text);
}

void TextListModel::Changed(int row) {
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

int TextListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : source_.Count(); }

QVariant TextListModel::data(const QModelIndex& index, int role) const {
    // An index can outlast its row: with 3 rows left, row 3 gives an empty value.
    if (!index.isValid() || index.row() >= source_.Count()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return conversion_.ToText(source_.Text(index.row()));
        default: return {};
    }
}

Qt::ItemFlags TextListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

}  // namespace toolkit
