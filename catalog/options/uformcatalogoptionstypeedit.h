#pragma once

// The editor of one option kind: its name, whether its values carry a colour, and the list of
// its values with number, name and colour.

#include "catalog/options/uvaluelisteditor.h"

#include <QColor>

#include <functional>

class QRadioButton;

namespace kv {

class TEditButtonEx;

// "#" and two upper-case hexadecimal digits each for red, green and blue.
QString ColorToHexText(const QColor& color);
// A text longer than one character beginning with "#" as "#RRGGBB" (either case); white for
// any other text.
QColor HexTextToColor(const QString& text);

class TfCatalogOptionsTypeEdit : public TfValueListEditor {
    Q_OBJECT
public:
    TfCatalogOptionsTypeEdit(TChildDoc* doc, TNativeConnection* connection);

    void LoadOptionType(int key);
    int ValueType() const { return m_valueType; }
    QString LoadedName() const { return ReadText(0); }
    void UpdateActions() override;

    // Asks for a colour, starting from the one given; an invalid colour when cancelled.
    std::function<QColor(const QColor& initial)> ChooseColor;

    TEditButtonEx* EditTitle = nullptr;
    QRadioButton* EditVALUE_TYPE_0 = nullptr;
    QRadioButton* EditVALUE_TYPE_1 = nullptr;
    QAction* aSelectColor = nullptr;

    void aAddOptionTypeExecute() override;
    void aSelectColorExecute();
    void EditVALUE_TYPE_0Click();

protected:
    QString ListSQL() const override;
    void AddColumns(TVTGrid* grid) override;
    void GridDblClick() override;

private:
    int m_valueType = 0;
    int m_storedValueType = 0; // the column as read or last written
};

// Brings the open editor of the kind to the front, or opens one from the document `launcher`. Its
// write is announced as the record's (table and key): the lists showing the kind hear it there.
TfCatalogOptionsTypeEdit* OpenOptionsTypeEditor(TNativeConnection* connection, int key, TChildDoc* launcher = nullptr);

} // namespace kv
