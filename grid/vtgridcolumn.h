#pragma once

// A column of a list grid: caption, width and options as the header shows them, plus the
// binding to a loaded field, footer sum, sort key, filter state and the two controls the
// grid keeps aligned with it (one above, one below).

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class TVTGrid;

// Column options (a set).
enum TVTColumnOption : unsigned {
    coVisible = 1u << 0,
    coEnabled = 1u << 1,
    coFixed = 1u << 2,
    coEditable = 1u << 3,
    coDraggable = 1u << 4,
    coResizable = 1u << 5,
};
constexpr unsigned kDefaultColumnOptions = coVisible | coEnabled | coEditable | coDraggable | coResizable;

// How a column shows its numbers, in its cells and its footer sum.
enum class TVTNumberForm {
    Default,  // floats in the grid's float format
    Quantity, // whole numbers without decimals, a fraction with two
    Money,    // money; a text cell that reads as a number shows as that amount
};

class TVTGridColumn {
public:
    explicit TVTGridColumn(TVTGrid* grid);
    ~TVTGridColumn();
    TVTGridColumn(const TVTGridColumn&) = delete;
    TVTGridColumn& operator=(const TVTGridColumn&) = delete;

    TVTGrid* Grid() const { return FGrid; }
    int Index() const { return FIndex; }

    // What the header shows.
    QString Text() const { return FText; }
    void SetText(const QString& text);
    int Width() const { return FWidth; }
    void SetWidth(int width);
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int width);
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int width);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment alignment);
    unsigned Options() const { return FOptions; }
    void SetOptions(unsigned options);
    bool HasOption(TVTColumnOption option) const { return (FOptions & option) != 0; }
    QColor Color() const { return FColor; } // invalid: the default window colour
    void SetColor(const QColor& color);
    int Tag = 0;

    bool FooterSum() const { return FFooterSum; }
    void SetFooterSum(bool value) { FFooterSum = value; }
    QString DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const QString& value) { FDefaultValue = value; }
    bool SpecCharIgnore() const { return FSpecCharIgnore; }
    void SetSpecCharIgnore(bool value);
    int FilterMode() const { return FFilterMode; }
    void SetFilterMode(int value) { FFilterMode = value; }
    QString FilterText() const { return FFilterText; }
    void SetFilterText(const QString& text);
    const QStringList& FilterWords() const { return FFilterWords; }
    QWidget* FilterWindow() const { return FFilterWindow; }
    void SetFilterWindow(QWidget* window);
    void FreeFilterWindow();
    bool UseTemplate() const { return FUseTemplate; }
    void SetUseTemplate(bool value) { FUseTemplate = value; }
    int FieldIndex() const { return FFieldIndex; }
    void SetFieldIndex(int value) { FFieldIndex = value; }
    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& value) { FFieldName = value; }
    QString Template() const { return FTemplate; }
    void SetTemplate(const QString& value) { FTemplate = value; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // A text column holding a date (dd.MM.yyyy): a typed text that is no date is refused, as in a
    // column of a date field.
    bool DateText() const { return FDateText; }
    void SetDateText(bool value) { FDateText = value; }
    int SortDirection() const { return FSortDirection; }
    void SetSortDirection(int value);
    int SortOrder() const { return FSortOrder; }
    void SetSortOrder(int value);
    double FooterTotal = 0;
    TVTNumberForm NumberForm() const { return FNumberForm; }
    void SetNumberForm(TVTNumberForm form) { FNumberForm = form; }
    // A number of this column as its cells show it.
    QString NumberText(double value) const;
    int ValueFilterKind() const { return FValueFilterKind; }
    void SetValueFilterKind(int value) { FValueFilterKind = value; }
    QStringList ValueList; // lines "key=caption"

    // The controls above and below the column, asked from the owner on every call.
    QWidget* GetHeaderControl();
    QWidget* GetFooterControl();
    QWidget* HeaderControl() const { return FHeaderControl; }
    QWidget* FooterControl() const { return FFooterControl; }

    // The captions the value list gives for the ";"-separated keys of text, joined by "; ".
    QString MapValues(const QString& text) const;

private:
    friend class TVTGrid;
    void Changed();

    TVTGrid* FGrid;
    int FIndex = -1;
    QString FText;
    int FWidth = 50;
    int FMinWidth = 10;
    int FMaxWidth = 10000;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    unsigned FOptions = kDefaultColumnOptions;
    QColor FColor;

    bool FFooterSum = false;
    QString FDefaultValue;
    bool FSpecCharIgnore = false;
    int FFilterMode = 0;
    QPointer<QWidget> FHeaderControl;
    QString FFilterText;
    QStringList FFilterWords;
    QPointer<QWidget> FFilterWindow;
    QPointer<QWidget> FFooterControl;
    bool FUseTemplate = false;
    int FFieldIndex = -1;
    QString FFieldName;
    QString FTemplate;
    bool FHidden = false;
    bool FReadOnly = false;
    bool FDateText = false;
    int FSortDirection = 0;
    int FSortOrder = 0;
    int FValueFilterKind = 0;
    TVTNumberForm FNumberForm = TVTNumberForm::Default;
};

// The column at index, nil for -1.
TVTGridColumn* GetGridColumn(const TVTGrid* grid, int index);
// Index of the first column whose field name equals name without regard to case; -1 if none.
int FindGridColumnIndex(const TVTGrid* grid, const QString& name);
