#pragma once

// The one-line input fields of every form: an edit with a button beside it in the program's
// flat look with a one-pixel frame that turns light red on error, plus its date, pick-list,
// spin, file-name and folder variants. The date parsing underneath is free of widgets.

#include "app/routines.h"
#include "controls/alignlayout.h"
#include "controls/upicklist.h"

#include <QDate>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

class QCalendarWidget;

namespace kv {

class TImageList;
class TNativeConnection;
class TNativeQuery;
class TfFormPopupPickList;

// Date texts: the short date format (letters d, M, y; "/" stands for the separator) and the
// names the tolerant parser replaces.
struct TFormatSettings {
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QChar dateSeparator = u'.';
    QStringList longMonthNames, shortMonthNames, longDayNames, shortDayNames;
};

// The program's date settings: Russian day-month-year with a four-digit year. Fixed rather than
// taken from the process locale, so a date field reads the same on every machine.
const TFormatSettings& DefaultFormatSettings();
void SetDefaultFormatSettings(const TFormatSettings& settings);

enum class TDateOrder { doDMY, doMDY, doYMD };
TDateOrder GetDateOrder(const QString& shortDateFormat);
// The edit mask of a date field, e.g. "!99/99/9999;1; ".
QString DateEditMask(TDateOrder order, bool fourDigitYear);

inline constexpr TDateTime kEmptyDate = 0.0;
// The strict conversion: the numbers in the order of the format, separated by its separator.
bool TryStrictStrToDate(const QString& text, const TFormatSettings& fs, TDateTime& result);
// The forgiving reading of a typed date; kEmptyDate when it makes no date. `currentYear`
// widens two-digit years.
TDateTime TolerantStrToDate(const QString& text, const TFormatSettings& fs, int currentYear);
// A text with a blank mask position gives the default; else strict, then tolerant.
TDateTime ParseDateText(const QString& text, TDateTime defaultDate, const TFormatSettings& fs, int currentYear);
// The short date form of a day number; empty for the empty date.
QString DateToShortText(TDateTime date, const TFormatSettings& fs);

class TEditButtonEx : public QWidget {
    Q_OBJECT
public:
    explicit TEditButtonEx(QWidget* parent = nullptr);
    ~TEditButtonEx() override;

    QLineEdit* Edit() const { return m_edit; }
    QToolButton* Button() const { return m_button; }

    virtual QString Text() const { return m_edit->text(); }
    virtual void SetText(const QString& text);

    bool ShowError() const { return m_showError; }
    void SetShowError(bool value);
    QString TagString() const { return m_tagString; }
    void SetTagString(const QString& value)
    {
        if (value != m_tagString)
            m_tagString = value;
    }
    TImageList* Images() const { return m_images; }
    void SetImages(TImageList* images) { m_images = images; }
    bool DirectInput() const { return m_directInput; }
    virtual void SetDirectInput(bool value);
    void SetNumbersOnly(bool value);
    void SetGlyph(const QImage& glyph);
    void SetButtonWidth(int width);
    int ButtonWidth() const { return m_button->width(); }

    // A further small button on the right, after those already there; the caller binds it.
    QToolButton* AddExtraButton(int imageIndex, const QString& hint);

    // The characters the field's column holds (0: any) and the field's caption for the message
    // about a cut text. Typing stops at the length; a longer text pasted, dropped or handed to
    // SetText is cut to it, kept whole in CutText, and TextCut tells the user; so are the keys
    // typed once the field is full.
    void SetMaxLength(int length, const QString& caption = QString());
    int MaxLength() const { return m_maxLength; }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    // The last text handed over or pasted that had to be cut (empty: none was).
    QString CutText() const { return m_cutText; }
    // The paste of the clipboard's text at the caret, as Ctrl+V and the context menu give it.
    void PasteText(const QString& text);

    std::function<void(QObject*)> OnButtonClick;
    std::function<void(QObject*)> OnChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void ButtonClick();
    virtual void EditingDone() {}
    virtual void EditClicked() {}
    virtual void EditEntered() {}
    virtual bool EditKeyPress(QKeyEvent* event) { return false; }   // true: swallowed
    virtual void EditTextChanged();
    // A text longer than the column was cut (CutText holds it): the user is told at once what
    // was kept. An editor that reports later overrides it.
    virtual void TextCut();

    TAlignLayout* m_layout = nullptr;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_button = nullptr;

private:
    bool OverLengthPaste(QEvent* event);
    // A key typed into a full field: what it would have made is kept in CutText and said.
    void OverLengthTyping(const QKeyEvent* key);

    bool m_showError = false;
    QString m_tagString;
    TImageList* m_images = nullptr;
    bool m_directInput = true;
    int m_maxLength = 0;
    QString m_caption;
    QString m_cutText;
    bool m_typedCutPending = false;
};

class TEditButtonDate : public TEditButtonEx {
    Q_OBJECT
public:
    explicit TEditButtonDate(QWidget* parent = nullptr);

    bool DefaultToday = false;
    std::function<void(QObject*, TDateTime& date, bool& accept)> OnAcceptDate;

    void SetDate(TDateTime value);
    TDateTime GetDate();
    // The text as typed, blanks of unfilled positions included; empty when nothing is typed.
    QString Text() const override;
    void SetText(const QString& text) override;
    void SetDirectInput(bool value) override;
    bool DroppedDown() const;
    QCalendarWidget* Calendar() const { return m_calendar; }
    // A date picked in the calendar (what a click on a day does).
    void AcceptCalendarDate(const QDate& date);

protected:
    void ButtonClick() override;
    void EditingDone() override;

private:
    TDateTime TodayDays() const;
    TDateTime m_date = kEmptyDate;
    bool m_updating = false;
    QWidget* m_popup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};

enum TPopupFindOption { pfoSinglWord = 1 };
using TPopupFindOptions = int;

class TEditButtonPickList : public TEditButtonEx {
    Q_OBJECT
public:
    explicit TEditButtonPickList(QWidget* parent = nullptr);
    ~TEditButtonPickList() override;

    TPickList& PickList() { return *m_pickList; }
    QString ItemValue() const { return m_itemValue; }
    void SetItemValue(const QString& value);
    int ItemIndex() const { return m_itemIndex; }
    int MinKeyCount = 1;
    TPopupFindOptions SearchingMode = 0;
    std::function<void(QObject*, TPickList&, bool& result)> OnCreatePickListData;
    std::function<void(QObject*)> OnSelectItem;

    const QStringList& FilterWords() const { return m_filterWords; }
    TfFormPopupPickList* Popup() const { return m_popup; }
    // Opens (or refills while open) the drop-down list.
    void DropDown();

protected:
    void ButtonClick() override { DropDown(); }
    void EditClicked() override;
    void EditEntered() override;
    bool EditKeyPress(QKeyEvent* event) override;
    void EditTextChanged() override;

private:
    void SelectItem(int itemIndex, TPickListItem* item);

    std::unique_ptr<TPickList> m_pickList;
    QString m_itemValue;
    bool m_selecting = false;
    int m_itemIndex = -1;
    QStringList m_filterWords;
    QString m_filterText;
    TfFormPopupPickList* m_popup = nullptr;
};

// The number fields keep a typed text that is no number as typed, framed light red, also when the
// field loses the focus or Enter is pressed; value() then holds the last text that was one. Their
// owner takes no value while TypedNumberValid() is false and says why (TypedNumberError,
// RefuseTypedNonNumbers).
class TKVSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TKVSpinEdit(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    // The text in the field, as typed.
    QString TypedText() const;
    // False while the text typed is no whole number in the field's range.
    bool TypedNumberValid() const;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class TKVFloatSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit TKVFloatSpinEdit(QWidget* parent = nullptr);

    // Typed numbers are taken with either decimal mark and with grouping spaces, as the
    // program shows them: "92,5", "92.5" and "1 500,5" on every desktop.
    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    QString TypedText() const;
    // False while the text typed is no number (by the one number reader) in the field's range.
    bool TypedNumberValid() const;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString NumberPart(const QString& text) const; // without prefix and suffix
};

// What the user hears about a typed text that is no number: "«23О0» не является числом".
QString NotANumberMessage(const QString& typed);
// Empty when the number field's text is a number it takes, else the message about it.
QString TypedNumberError(const QAbstractSpinBox* field);
// Before a form takes its fields: when one of its number fields holds a text that is no number,
// says so, gives that field the focus and answers true (the form then writes nothing).
bool RefuseTypedNonNumbers(QWidget* form);

// A file filter as the program states it, pairs of name and patterns split by "|"
// ("Excel files (*.xlsx)|*.xlsx|…"), in the form the file dialog reads: "Excel files (*.xlsx);;…",
// patterns split by spaces. A filter without "|" is taken as it is.
QString FileDialogFilter(const QString& filter);

// A field whose button asks for a file name: the dialog has its title, the filter in the
// dialog's form, and starts in the field's folder, else in the folder last chosen.
class TKVFileNameEdit : public TEditButtonEx {
    Q_OBJECT
public:
    explicit TKVFileNameEdit(QWidget* parent = nullptr);
    QString Filter;
    QString DialogTitle = QStringLiteral("Выбор файла");
    // The button asks for a file to write (a new name may be typed) rather than one to read.
    bool SaveDialog = false;

protected:
    void ButtonClick() override;
};

// A field whose button asks for a folder.
class TKVDirectoryEdit : public TEditButtonEx {
    Q_OBJECT
public:
    explicit TKVDirectoryEdit(QWidget* parent = nullptr);

protected:
    void ButtonClick() override;
};

// The drop-down triangle and calendar glyphs of the fields, by their picture names.
QImage EditButtonGlyph(const QString& name);   // "EDITBUTTONEXDROPDOWN", "EDITBUTTONEXDATE"

// Sets the field's text from the query field its TagString names, when there is one.
void SetControlTextFromQuery(TEditButtonEx* edit, TNativeQuery* query);

// Limits each field to the length of its column in `table` ({field, column} pairs), as the
// schema declares it, so that nothing typed fails to save. Every card that writes a text field
// to a column limits it here.
// A plain line edit bound to a text column: limited to the column's length, and a key typed once
// it is full is said as the program's fields say it («… длиннее N знаков, лишнее отброшено»).
void LimitLineToColumn(QLineEdit* edit, TNativeConnection* connection, const QString& table, const QString& column,
                       const QString& caption);
// The same words for a line edit whose length is its own rule.
void SayTypedPastLength(QLineEdit* edit, const QString& caption);
void LimitToColumns(TNativeConnection* connection, const QString& table,
                    std::initializer_list<std::pair<TEditButtonEx*, const char*>> fields);

} // namespace kv
