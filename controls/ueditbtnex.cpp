/*
 * Supplies the one-line input fields of the forms: a text edit with a button at its right, its
 * date, pick-list, file and folder variants, and two spin boxes that keep a wrong entry on screen.
 * The base field filters the events of its inner edit: the length check sees an event first, then
 * the hooks that the variants replace. Text that exceeds the length limit is cut and the user is
 * told what was lost. Date text is read strictly first and tolerantly second, under format
 * settings shared by the whole program. The last functions tie fields to database columns and let
 * a form refuse numbers that were typed wrongly.
 */
#include "controls/ueditbtnex.h"

#include "app/clock.h"
#include "app/data/unativesql.h"
#include "app/shownnumbers.h"
#include "app/tableroutines.h"
#include "controls/controlresources.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "controls/uformpopupicklist.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QFileDialog>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr TColor kFrameColor = 0xF9BEA0;
constexpr TColor kErrorFrameColor = 0xA2A2F9;

// The position in the month lists matters: the tolerant date reader replaces a name by its index
// plus one. The long names are in the genitive, as in a written date, so a month in its dictionary
// form is not matched.
TFormatSettings MakeRussianSettings()
{
    TFormatSettings fs;
    fs.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    fs.dateSeparator = u'.';
    fs.longMonthNames = {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
                         "сентября", "октября", "ноября", "декабря"};
    fs.shortMonthNames = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
    fs.longDayNames = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
    fs.shortDayNames = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
    return fs;
}

// One mutable instance serves the whole process and is built on first use. Date fields read it
// again on each conversion, but their input mask is fixed in the constructor, so settings have to
// be replaced before the fields are created.
TFormatSettings& Settings()
{
    static TFormatSettings settings = MakeRussianSettings();
    return settings;
}

// Day, month and year places (0, 1, 2) in a text written in the given format; -1 when the
// format lacks the letter.
struct Places {
    int day = -1, month = -1, year = -1;
};

// Expects the format in upper case. "DD.MM.YYYY" gives day 0, month 1, year 2; "YYYY-MM-DD" gives
// year 0, month 1, day 2. The year is placed either first or last, depending on whether D stands
// before Y.
Places NumberPlaces(const QString& upperFormat)
{
    Places p;
    const qsizetype d = upperFormat.indexOf(u'D'), m = upperFormat.indexOf(u'M'), y = upperFormat.indexOf(u'Y');
    // Either all three places are set or none is, so callers need to test only the day before
    // using the places as array indexes.
    if (d < 0 || m < 0 || y < 0)
        return p;
    if (d < y) {
        p.year = 2;
        if (d < m) {
            p.day = 0;
            p.month = 1;
        } else {
            p.month = 0;
            p.day = 1;
        }
    } else {
        p.year = 0;
        if (d < m) {
            p.day = 1;
            p.month = 2;
        } else {
            p.month = 1;
            p.day = 2;
        }
    }
    return p;
}

// Puts a short year within about fifty years of the current one. In 2024, 74 is 50 ahead and
// becomes 2074, while 75 is 51 ahead and becomes 1975. Under a YYYY format the number is taken as
// typed, so 24 stays the year 24.
int WidenYear(int year, const QString& upperFormat, int currentYear)
{
    if (year >= 100 || upperFormat.contains(QStringLiteral("YYYY")))
        return year;
    const int c = currentYear % 100;
    const int century = currentYear - c;
    return year - c > 50 ? century + year - 100 : century + year;
}

// An impossible date such as 31 February comes back as kEmptyDate, which the readers below treat
// as failure.
TDateTime MakeDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    return date.isValid() ? DateToDays(date) : kEmptyDate;
}

int CurrentYear()
{
    return Now().date().year();
}

} // namespace

// The reference is to the live settings: a later SetDefaultFormatSettings changes what a holder of
// it sees.
const TFormatSettings& DefaultFormatSettings()
{
    return Settings();
}

void SetDefaultFormatSettings(const TFormatSettings& settings)
{
    Settings() = settings;
}

// The first D, M or Y in the format decides, in either case; other characters are skipped. A
// format with none of them counts as day first.
TDateOrder GetDateOrder(const QString& shortDateFormat)
{
    for (QChar c : shortDateFormat) {
        switch (c.toUpper().unicode()) {
        case u'D': return TDateOrder::doDMY;
        case u'M': return TDateOrder::doMDY;
        case u'Y': return TDateOrder::doYMD;
        default: break;
        }
    }
    return TDateOrder::doDMY;
}

// Day-first and month-first orders share a mask, since both have two, two and four digits. The
// space appended at the end is the blank character of the mask, which the date field replaces with
// its own ending.
QString DateEditMask(TDateOrder order, bool fourDigitYear)
{
    QString mask;
    if (!fourDigitYear)
        mask = QStringLiteral("!99/99/99;1;");
    else if (order == TDateOrder::doYMD)
        mask = QStringLiteral("!9999/99/99;1;");
    else
        mask = QStringLiteral("!99/99/9999;1;");
    return mask + u' ';
}

// Accepts exactly three groups of ASCII digits between the configured separators, in the order of
// the format. On failure the result argument is left untouched.
bool TryStrictStrToDate(const QString& text, const TFormatSettings& fs, TDateTime& result)
{
    const QString upper = fs.shortDateFormat.toUpper();
    const Places p = NumberPlaces(upper);
    const QStringList parts = text.trimmed().split(fs.dateSeparator);
    if (p.day < 0 || parts.size() != 3)
        return false;
    int n[3];
    for (int i = 0; i < 3; ++i) {
        const QString& s = parts[i];
        // The limit of four digits also keeps toInt within range, so its outcome needs no check
        // here.
        if (s.isEmpty() || s.size() > 4)
            return false;
        for (QChar c : s)
            if (c < u'0' || c > u'9')
                return false;
        n[i] = s.toInt();
    }
    const TDateTime d = MakeDate(WidenYear(n[p.year], upper, CurrentYear()), n[p.month], n[p.day]);
    if (d == kEmptyDate)
        return false;
    result = d;
    return true;
}

// Reads dates with foreign separators or month names. "12/03/2024" under "dd.MM.yyyy" is taken
// apart into 12, 03 and 2024; "5 марта 2024" under "d MMMM yyyy" first becomes "5 3 2024". Failure
// is reported as kEmptyDate.
TDateTime TolerantStrToDate(const QString& source, const TFormatSettings& fs, int currentYear)
{
    if (source.size() <= 4)
        return kEmptyDate;
    const QString upper = fs.shortDateFormat.toUpper();
    const Places places = NumberPlaces(upper);
    QString text = source;
    // Replaces a single name, the first of the list found anywhere in the text, regardless of
    // case. A month becomes its number, while a day name is removed because it adds nothing to the
    // date.
    auto replaceFirst = [&text](const QStringList& names, bool byNumber) {
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].isEmpty())
                continue;
            const qsizetype at = text.indexOf(names[i], 0, Qt::CaseInsensitive);
            if (at >= 0) {
                text.replace(at, names[i].size(), byNumber ? QString::number(i + 1) : QString());
                return;
            }
        }
    };
    // The longer pattern has to be tested first, because a format with MMMM also contains MMM. The
    // same holds for DDDD and DDD.
    if (upper.contains(QStringLiteral("MMMM")))
        replaceFirst(fs.longMonthNames, true);
    else if (upper.contains(QStringLiteral("MMM")))
        replaceFirst(fs.shortMonthNames, true);
    if (upper.contains(QStringLiteral("DDDD")))
        replaceFirst(fs.longDayNames, false);
    else if (upper.contains(QStringLiteral("DDD")))
        replaceFirst(fs.shortDayNames, false);
    text = text.trimmed();
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // The splitting below starts with a run of digits, so text that still begins or ends with
    // something else, such as an unrecognised name, is given up here.
    if (text.isEmpty() || !isDigit(text.front()) || !isDigit(text.back()))
        return kEmptyDate;
    // The letters of the format are collected along with its punctuation, so both are skipped
    // between numbers.
    QString separators;
    for (QChar c : upper)
        if (!isDigit(c))
            separators += c;
    QString numbers[3];
    for (int k = 0; k < 2; ++k) {
        qsizetype i = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        numbers[k] = text.left(i);
        text.remove(0, std::min<qsizetype>(text.size(), i + 1));   // the number and one character
        // Further separators are skipped after the one already dropped, so "12..03.2024" still
        // yields 12 and 03.
        qsizetype j = 0;
        while (j < text.size() && separators.contains(text[j]))
            ++j;
        text.remove(0, j);
    }
    // The last number is whatever remains. With a time behind the year, as in "12.03.2024 10:00",
    // toInt fails and the whole text is refused.
    numbers[2] = text;
    if (places.day < 0)
        return kEmptyDate;
    bool okD = false, okM = false, okY = false;
    const int day = numbers[places.day].toInt(&okD);
    const int month = numbers[places.month].toInt(&okM);
    int year = numbers[places.year].toInt(&okY);
    if (!okD || !okM || !okY)
        return kEmptyDate;
    year = WidenYear(year, upper, currentYear);
    return MakeDate(year, month, day);
}

// A space means that places of the input mask are still blank, so a half-typed date gives the
// default at once. The strict reading goes first because the tolerant one is ready to skip
// characters; the default is also the answer when both fail.
TDateTime ParseDateText(const QString& text, TDateTime defaultDate, const TFormatSettings& fs, int currentYear)
{
    if (text.contains(u' '))
        return defaultDate;
    TDateTime d = kEmptyDate;
    if (TryStrictStrToDate(text, fs, d))
        return d;
    d = TolerantStrToDate(text, fs, currentYear);
    return d == kEmptyDate ? defaultDate : d;
}

// The slash in a format stands for the configured separator and is replaced before Qt sees it. The
// empty date gives empty text, not a date.
QString DateToShortText(TDateTime date, const TFormatSettings& fs)
{
    if (date == kEmptyDate)
        return {};
    QString format = fs.shortDateFormat;
    format.replace(u'/', fs.dateSeparator);
    return DaysToDateTime(date).date().toString(format);
}

QImage EditButtonGlyph(const QString& name)
{
    return ControlResourceImage(name);
}

// --- TEditButtonEx ----------------------------------------------------------------------

TEditButtonEx::TEditButtonEx(QWidget* parent) : QWidget(parent)
{
    m_layout = AlignLayoutOf(this);
    // One pixel for the frame, two more of border spacing: children never cover the frame.
    m_layout->SetBorderWidth(1);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    // A button without a glyph of its own shows an ellipsis, so it is seen at all.
    m_button->setText(QStringLiteral("…"));
    resize(width(), 22);
    setFixedHeight(22);
    m_button->resize(22 - 4, 22 - 4);
    m_layout->AddWidget(m_button, TAlign::alRight, {0, 1, 1, 1, 0});
    m_layout->AddWidget(m_edit, TAlign::alClient, {2, 2, 0, 1, 0});
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    setAutoFillBackground(true);
    // Focus given to the field lands in its inner edit, so callers can treat the field as a single
    // control.
    setFocusProxy(m_edit);
    // The hooks for keys, clicks and focus are reached only through this filter; without it the
    // length limit would cut pasted text silently.
    m_edit->installEventFilter(this);
    // The connections go through lambdas that call the member functions, so a replacement in a
    // derived field runs as well.
    connect(m_button, &QToolButton::clicked, this, [this] { ButtonClick(); });
    connect(m_edit, &QLineEdit::textChanged, this, [this] { EditTextChanged(); });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] { EditingDone(); });
}

TEditButtonEx::~TEditButtonEx()
{
    // A focused field loses the focus while it is being destroyed; its handlers, virtual ones
    // of a derived field included, must not run on what is left of it.
    disconnect(m_edit, nullptr, this, nullptr);
}

// With a limit of 5, "abcdefg" shows "abcde" and the message is built from the full text. The full
// text is therefore stored before the edit changes and before TextCut reads it.
void TEditButtonEx::SetText(const QString& text)
{
    if (m_maxLength > 0 && text.size() > m_maxLength) {
        m_cutText = text;
        m_edit->setText(text.left(m_maxLength));
        TextCut();
        return;
    }
    m_cutText.clear();
    m_edit->setText(text);
}

// Zero or a negative length means no limit and restores the line edit's own default of 32767. An
// empty caption keeps the one set before.
void TEditButtonEx::SetMaxLength(int length, const QString& caption)
{
    m_maxLength = qMax(0, length);
    if (!caption.isEmpty())
        m_caption = caption;
    m_edit->setMaxLength(m_maxLength > 0 ? m_maxLength : 32767);
}

// Works out what the line would hold after the paste before touching it. With a limit of 10, eight
// characters of which three are selected, and five pasted, the result is 8 - 3 + 5 = 10 and fits.
void TEditButtonEx::PasteText(const QString& pasted)
{
    if (m_edit->isReadOnly())
        return;
    QString text = m_edit->text();
    const bool selected = m_edit->hasSelectedText();
    const int at = selected ? m_edit->selectionStart() : m_edit->cursorPosition();
    text.replace(at, selected ? m_edit->selectedText().size() : 0, pasted);
    if (m_maxLength <= 0 || text.size() <= m_maxLength) {
        // A paste that fits goes through insert, which keeps the undo history and the caret;
        // setText would reset both.
        m_edit->insert(pasted);
        return;
    }
    // The field would drop the rest without a word: the text is cut here, where it is said.
    SetText(text);
}

void TEditButtonEx::TextCut()
{
    // The message dialog reads its text as markup, so the user's own characters have to be
    // escaped.
    HtmlMsgInformation(CutValueText(m_caption.isEmpty() ? QStringLiteral("Значение") : m_caption, m_cutText, m_maxLength)
                           .toHtmlEscaped());
}

namespace {

// When a key typed into a line does not fit its length: the text the line keeps with the
// characters it drops after it (so that what lies past the length is what was dropped); empty
// when the key fits or types no character.
QString TextPastLength(const QLineEdit* edit, const QKeyEvent* key)
{
    const QString typed = key->text();
    // Shortcuts with Ctrl or Alt and keys such as Backspace put no character into the line, so
    // nothing can be lost.
    if (edit->isReadOnly() || typed.isEmpty() || !typed.at(0).isPrint()
        || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return {};
    // The selection is about to be replaced, so its length counts as free. A line of 5 with a
    // limit of 5 and two characters selected has room for two.
    const int kept = int(edit->text().size() - edit->selectedText().size());
    const int room = std::max(0, edit->maxLength() - kept);
    if (typed.size() <= room)
        return {};
    // The result is what the edit will show, followed by the surplus. With a limit of 5, "abcd",
    // the caret at the end and "xyz" arriving in one event, room is 1 and the result is "abcdx"
    // plus "yz".
    QString shown = edit->text();
    const bool selected = edit->hasSelectedText();
    const int at = selected ? edit->selectionStart() : edit->cursorPosition();
    shown.replace(at, selected ? edit->selectedText().size() : 0, typed.left(room));
    return shown + typed.mid(room);
}

// The words of a plain line edit, owned by it.
class TLinePastLength : public QObject {
public:
    TLinePastLength(QLineEdit* edit, const QString& caption) : QObject(edit), m_edit(edit), m_caption(caption)
    {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_edit || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // The filter runs before the edit handles the key, so the text seen here is still the one
        // without it.
        const QString whole = TextPastLength(m_edit, key);
        // The keys typed in one go are said once, when they have all arrived.
        if (!whole.isEmpty() && m_pending) {
            m_text += key->text();
        } else if (!whole.isEmpty()) {
            m_text = whole;
            m_pending = true;
            // The zero timer fires once control is back in the event loop, so the message does not
            // open in the middle of key handling. With this object as context, the call is dropped
            // if the line is destroyed first.
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                HtmlMsgInformation(CutValueText(m_caption, m_text, m_edit->maxLength()).toHtmlEscaped());
            });
        }
        // The key is passed on even when it does not fit; the edit itself enforces the limit and
        // takes the part there is room for.
        return QObject::eventFilter(watched, event);
    }

private:
    // This is the parent object, which deletes the filter along with itself, so the pointer needs
    // no guard.
    QLineEdit* m_edit;
    QString m_caption;
    QString m_text;
    bool m_pending = false;
};

} // namespace

// Shares m_cutText with SetText. While a message is pending, later keys only append to it, so a
// burst of typing gives one message with everything that was dropped.
void TEditButtonEx::OverLengthTyping(const QKeyEvent* key)
{
    // The field takes what fits and drops the rest; the user hears what was dropped once the
    // keys typed in one go have arrived.
    const QString whole = TextPastLength(m_edit, key);
    if (whole.isEmpty())
        return;
    if (m_typedCutPending) {
        m_cutText += key->text();
        return;
    }
    m_cutText = whole;
    m_typedCutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_typedCutPending = false;
        TextCut();
    });
}

// Answers true when the event has been dealt with and must not reach the edit. Typed characters
// are only noted and passed on; pasting and overlong drops are carried out here instead of by the
// edit.
bool TEditButtonEx::OverLengthPaste(QEvent* event)
{
    if (m_maxLength <= 0 || m_edit->isReadOnly())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            OverLengthTyping(static_cast<QKeyEvent*>(event));
            return false;
        }
        PasteText(QGuiApplication::clipboard()->text());
        return true;
    case QEvent::ContextMenu: {
        // The menu's paste goes through the same cut as the keys.
        std::unique_ptr<QMenu> menu(m_edit->createStandardContextMenu());
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("edit-paste")) {
                // The edit's own paste slot has to be detached first, otherwise one menu choice
                // would paste twice.
                QObject::disconnect(action, nullptr, m_edit, nullptr);
                connect(action, &QAction::triggered, this, [this] { PasteText(QGuiApplication::clipboard()->text()); });
            }
        menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasText())
            return false;
        const QString dropped = drop->mimeData()->text();
        // A drop that fits is left to the edit's normal handling. Only a sum above the limit, such
        // as 8 + 5 against 10, is inserted and cut here.
        if (m_edit->text().size() + dropped.size() <= m_maxLength)
            return false;
        QString text = m_edit->text();
        text.insert(qBound(0, m_edit->cursorPositionAt(drop->position().toPoint()), int(text.size())), dropped);
        SetText(text);
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

void TEditButtonEx::SetShowError(bool value)
{
    m_showError = value;
    update();
}

// Without direct input the user cannot type, but the program and the button can still change the
// text.
void TEditButtonEx::SetDirectInput(bool value)
{
    m_directInput = value;
    m_edit->setReadOnly(!value);
}

void TEditButtonEx::SetNumbersOnly(bool value)
{
    // The pattern also matches empty text, so the field can be cleared. A validator governs user
    // input only; text set by the program passes unchecked.
    if (value)
        m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    else
        m_edit->setValidator(nullptr);
}

void TEditButtonEx::SetGlyph(const QImage& glyph)
{
    m_button->setIcon(QIcon(QPixmap::fromImage(glyph)));
}

// A width of 0 hides the button altogether.
void TEditButtonEx::SetButtonWidth(int width)
{
    m_button->resize(width, m_button->height());
    m_button->setVisible(width > 0);
}

QToolButton* TEditButtonEx::AddExtraButton(int imageIndex, const QString& hint)
{
    auto* b = new QToolButton(this);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->resize(height() - 4, height() - 4);
    // Without an image list, or with an index outside it, the button is still added but has no
    // icon.
    if (m_images && imageIndex >= 0 && imageIndex < m_images->Count())
        b->setIcon(QIcon(QPixmap::fromImage(m_images->Image(imageIndex))));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    // Right-aligned items are placed from the right edge in the order added: the newest goes
    // left of those already there, so it stands to the right of the edit.
    m_layout->AddWidget(b, TAlign::alRight, {0, 1, 0, 1, 0});
    b->show();
    return b;
}

void TEditButtonEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setBrush(palette().color(QPalette::Base));
    painter.setPen(ColorToQColor(m_showError ? kErrorFrameColor : kFrameColor));
    // An outlined rectangle extends one pixel beyond its given size, so one is subtracted to keep
    // the right and bottom edges inside the widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

// The length check comes first, so a paste it has handled never reaches EditKeyPress. Only a key
// hook that answers true swallows the event; clicks and focus changes continue to the edit, which
// handles them after the hook has run.
bool TEditButtonEx::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (OverLengthPaste(event))
            return true;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (EditKeyPress(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::MouseButtonRelease:
            EditClicked();
            break;
        case QEvent::FocusIn:
            EditEntered();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TEditButtonEx::ButtonClick()
{
    if (OnButtonClick)
        OnButtonClick(this);
}

void TEditButtonEx::EditTextChanged()
{
    if (OnChange)
        OnChange(this);
}

// --- TEditButtonDate --------------------------------------------------------------------

TEditButtonDate::TEditButtonDate(QWidget* parent) : TEditButtonEx(parent)
{
    SetGlyph(EditButtonGlyph(QStringLiteral("EDITBUTTONEXDATE")));
    const TFormatSettings& fs = DefaultFormatSettings();
    QString mask = DateEditMask(GetDateOrder(fs.shortDateFormat),
                                fs.shortDateFormat.toUpper().contains(QStringLiteral("YYYY")));
    // "!99/99/9999;1; " in the edit's own notation: the separator literal, a space as blank.
    mask.remove(0, 1);
    // Turns the mask into Qt's form: "!99/99/9999;1; " loses its mark and its tail, becomes
    // "99/99/9999", then "99.99.9999" with a dot as separator, and finally gets "; " to make a
    // space the blank.
    mask = mask.left(mask.indexOf(u';'));
    mask.replace(u'/', fs.dateSeparator);
    m_edit->setInputMask(mask + QStringLiteral("; "));
}

TDateTime TEditButtonDate::TodayDays() const
{
    return DateToDays(Now().date());
}

// Uses displayText because it keeps the blanks of the mask, which is how ParseDateText recognises
// an unfinished date. A mask without a single digit counts as empty, although its separators are
// on screen.
QString TEditButtonDate::Text() const
{
    const QString shown = m_edit->displayText();
    for (QChar c : shown)
        if (c.isDigit())
            return shown;
    return {};
}

// While the text is being written, change handlers run. The flag makes a SetText called from one
// of them write its text plainly instead of parsing it and replacing m_date. It is reset on an
// exception too, or the field would stay in that mode.
void TEditButtonDate::SetDate(TDateTime value)
{
    m_updating = true;
    try {
        if (value == kEmptyDate && DefaultToday)
            value = TodayDays();
        m_date = value;
        m_edit->setText(DateToShortText(value, DefaultFormatSettings()));
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
}

// Without direct input the stored date is the answer and the text is not consulted. With it, the
// text is parsed and the outcome stored. Unreadable text falls back to the stored date, or to
// today when none is stored and DefaultToday is set; empty text gives today or no date.
TDateTime TEditButtonDate::GetDate()
{
    const TDateTime def = (m_date == kEmptyDate && DefaultToday) ? TodayDays() : m_date;
    if (!DirectInput())
        return def;
    const QString text = Text();
    if (text.isEmpty())
        return DefaultToday ? TodayDays() : kEmptyDate;
    m_date = ParseDateText(text, def, DefaultFormatSettings(), CurrentYear());
    return m_date;
}

// With direct input the text goes in as it is and is parsed later by GetDate. Otherwise it is
// parsed now and rewritten in the configured format, so the shown text and m_date agree.
void TEditButtonDate::SetText(const QString& text)
{
    if (DirectInput() || m_updating) {
        m_edit->setText(text);
        return;
    }
    m_date = ParseDateText(text, DefaultToday ? TodayDays() : kEmptyDate, DefaultFormatSettings(), CurrentYear());
    m_edit->setText(DateToShortText(m_date, DefaultFormatSettings()));
}

// Switching the mode reads the shown text again and writes it back through SetDate. Text that
// makes no date clears the field, or sets today where DefaultToday is on.
void TEditButtonDate::SetDirectInput(bool value)
{
    TEditButtonEx::SetDirectInput(value);
    SetDate(ParseDateText(Text(), kEmptyDate, DefaultFormatSettings(), CurrentYear()));
}

void TEditButtonDate::EditingDone()
{
    if (!DirectInput())
        return;
    // An entry that makes no date becomes the default date's text (empty or today).
    const QString text = DateToShortText(GetDate(), DefaultFormatSettings());
    // Text that already matches is left alone, which keeps the caret where it is.
    if (text != Text())
        m_edit->setText(text);
}

void TEditButtonDate::ButtonClick()
{
    // The calendar is built on the first click and reused afterwards; as a child of the field it
    // is destroyed with it.
    if (!m_popup) {
        m_popup = new QWidget(this, Qt::Popup);
        auto* l = new QVBoxLayout(m_popup);
        l->setContentsMargins(0, 0, 0, 0);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setGridVisible(false);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        l->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) {
            m_popup->hide();
            AcceptCalendarDate(d);
        });
    }
    // GetDate also takes in what has just been typed, so the calendar opens on that date. An empty
    // field opens it on today without storing anything.
    TDateTime current = GetDate();
    if (current == kEmptyDate)
        current = TodayDays();
    m_calendar->setSelectedDate(DaysToDateTime(current).date());
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
}

// The form's handler can turn the date down by clearing accept; the field then keeps what it had.
void TEditButtonDate::AcceptCalendarDate(const QDate& date)
{
    TDateTime d = DateToDays(date);
    bool accept = true;
    if (OnAcceptDate)
        OnAcceptDate(this, d, accept);
    if (accept)
        SetDate(d);
}

// --- TEditButtonPickList ----------------------------------------------------------------

TEditButtonPickList::TEditButtonPickList(QWidget* parent)
    : TEditButtonEx(parent), m_pickList(std::make_unique<TPickList>())
{
    SetGlyph(EditButtonGlyph(QStringLiteral("EDITBUTTONEXDROPDOWN")));
}

TEditButtonPickList::~TEditButtonPickList()
{
    // The rows of the popup hold pointers into m_pickList. Left to the widget's own cleanup, the
    // popup would be deleted only after that list is gone, so it has to go here.
    delete m_popup;
    m_popup = nullptr;
}

// Clears the field first and has the form refill the list, so a value the list lacks leaves empty
// text and index -1 and not the previous choice.
void TEditButtonPickList::SetItemValue(const QString& value)
{
    m_edit->clear();
    m_itemValue.clear();
    m_itemIndex = -1;
    bool result = false;
    if (OnCreatePickListData)
        OnCreatePickListData(this, *m_pickList, result);
    const int i = m_pickList->IndexOfStoreValue(value, 0);
    if (i >= 0) {
        m_edit->setText(m_pickList->GetItem(i).DisplayText());
        m_itemValue = value;
        m_itemIndex = i;
    }
}

void TEditButtonPickList::EditClicked()
{
    if (!m_edit->text().isEmpty())
        m_edit->selectAll();
}

// The hook runs before the edit has handled the focus event, so the selection is queued to take
// place afterwards and not be undone by that handling.
void TEditButtonPickList::EditEntered()
{
    if (!m_edit->text().isEmpty())
        QMetaObject::invokeMethod(m_edit, [e = QPointer<QLineEdit>(m_edit)] {
            if (e)
                e->selectAll();
        }, Qt::QueuedConnection);
}

// Answers true only for keys handed to the open list. Other keys reach the edit, whose text change
// then narrows the list through EditTextChanged.
bool TEditButtonPickList::EditKeyPress(QKeyEvent* event)
{
    const bool popupShown = m_popup && m_popup->isVisible();
    if (popupShown) {
        // Focus stays in the field while the list is open: its navigation keys go to the list.
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_popup->HandleKey(event->key());
            return true;
        default:
            break;
        }
    }
    const QString typed = event->text();
    // The typed character is not in the text yet, hence the minus one: with MinKeyCount 3, two
    // characters in the field plus this key open the list.
    if (!popupShown && !typed.isEmpty() && typed.at(0).isPrint()
        && m_edit->text().trimmed().size() >= MinKeyCount - 1)
        DropDown();
    return false;
}

// With the list open, each change of text filters it again. With it closed, the filter is dropped
// so that an old one cannot limit the next opening.
void TEditButtonPickList::EditTextChanged()
{
    if (m_popup && m_popup->isVisible()) {
        m_filterText = m_edit->text();
        DropDown();
    } else {
        m_filterText.clear();
    }
    TEditButtonEx::EditTextChanged();
}

// Serves both to open the list and to filter it while open. The form refills the list only on
// opening; each later call applies the current text to the same items.
void TEditButtonPickList::DropDown()
{
    // SelectItem writes the chosen text while the popup may still be visible, and that change
    // leads back here. Without this guard the choice would filter and show the list again.
    if (m_selecting)
        return;
    if (!m_edit->hasFocus())
        m_edit->setFocus();
    // Where text can be typed freely, opening the list gives up the earlier choice until a row is
    // picked again.
    if (DirectInput()) {
        m_itemIndex = -1;
        m_itemValue.clear();
    }
    m_filterWords = PickListFilterWords(m_filterText);
    // A popup that has been closed is replaced by a new one; only a visible one is kept and given
    // new rows.
    if (m_popup && !m_popup->isVisible()) {
        delete m_popup;
        m_popup = nullptr;
    }
    if (!m_popup)
        m_popup = new TfFormPopupPickList(this);
    if (OnCreatePickListData && !m_popup->isVisible()) {
        bool result = false;
        OnCreatePickListData(this, *m_pickList, result);
        if (m_pickList->Count() == 0)
            return;
    }
    const QString filter = m_filterText.toUpper();
    const bool single = (SearchingMode & pfoSinglWord) != 0;
    m_popup->BeginRows();
    for (int i = 0; i < m_pickList->Count(); ++i) {
        const TPickListItem& item = m_pickList->GetItem(i);
        // The row carries its index in the full list, not its place among the filtered rows, and a
        // pointer to the item itself. The list must therefore stay unchanged while the popup is
        // open.
        if (!DirectInput() || PickListItemPasses(item, filter, m_filterWords, single))
            m_popup->AddRow(i, &m_pickList->GetItem(i));
    }
    m_popup->EndRows();
    // The filter is used once, so the next opening shows the whole list unless new text has been
    // typed.
    m_filterText.clear();
    m_popup->OnSelect = [this](int itemIndex, TPickListItem* item) { SelectItem(itemIndex, item); };
    const QPoint at = parentWidget() ? parentWidget()->mapToGlobal(QPoint(x(), y() + height() - 1))
                                     : mapToGlobal(QPoint(0, height() - 1));
    m_popup->ShowPopup(at.x(), at.y(), width(), 0);
}

void TEditButtonPickList::SelectItem(int itemIndex, TPickListItem* item)
{
    m_selecting = true;
    // The form's handler may close the window holding this field.
    const QPointer<TEditButtonPickList> self(this);
    try {
        // Value and index are stored before the text changes, so handlers called by that change
        // already see the new choice.
        m_itemValue = item->StoreValue;
        m_itemIndex = itemIndex;
        // Display texts may carry markup, which a plain line edit would show as raw tags.
        m_edit->setText(StripHtmlTags(item->DisplayText(), TTagStrip::Drop));
        if (OnSelectItem)
            OnSelectItem(this);
    } catch (...) {
        if (self)
            m_selecting = false;
        throw;
    }
    if (self)
        m_selecting = false;
}

// --- File and folder fields -------------------------------------------------------------

TKVFileNameEdit::TKVFileNameEdit(QWidget* parent) : TEditButtonEx(parent)
{
    m_button->setText(QStringLiteral("…"));
}

// Converts "Text files (*.txt)|*.txt;*.log" into Qt's "Text files (*.txt *.log)" and joins several
// pairs with ";;". A filter without a bar is taken to be in Qt's form already. A last name without
// patterns is dropped.
QString FileDialogFilter(const QString& filter)
{
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    static const QRegularExpression ownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The name's own "(…)" is only shown text: the patterns that count follow it.
        QString name = parts[i];
        name.remove(ownPatterns);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        out << name.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

namespace {

// Shared by the file fields of the whole program and empty until a file has been picked.
QString& LastFileFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void TKVFileNameEdit::ButtonClick()
{
    const QString current = Text().trimmed();
    // The dialog starts at the current file if its folder exists, otherwise in the folder of the
    // last pick.
    const QString start = !current.isEmpty() && QFileInfo(current).absoluteDir().exists() ? current : LastFileFolder();
    // The dialog belongs to the window, not to the small field it is asked from.
    const QString name = SaveDialog ? QFileDialog::getSaveFileName(window(), DialogTitle, start, FileDialogFilter(Filter))
                                    : QFileDialog::getOpenFileName(window(), DialogTitle, start, FileDialogFilter(Filter));
    // An empty name means the dialog was cancelled, and the field keeps its text.
    if (name.isEmpty())
        return;
    LastFileFolder() = QFileInfo(name).absolutePath();
    SetText(name);
}

TKVDirectoryEdit::TKVDirectoryEdit(QWidget* parent) : TEditButtonEx(parent)
{
    m_button->setText(QStringLiteral("…"));
}

void TKVDirectoryEdit::ButtonClick()
{
    const QString name = QFileDialog::getExistingDirectory(this, {}, Text());
    if (!name.isEmpty())
        SetText(name);
}

// The field's tag string names the column to show. A field without a tag, or with a column the
// query lacks, keeps its present text.
void SetControlTextFromQuery(TEditButtonEx* edit, TNativeQuery* query)
{
    if (!edit || !query || edit->TagString().isEmpty())
        return;
    (void)query->Eof(); // makes the field list of an open query
    const int field = query->FieldIndex(edit->TagString());
    if (field >= 0)
        edit->SetText(query->GetFieldString(field));
}

// The filter belongs to the edit and is freed with it. Call this once for a line: a second filter
// would report the same loss again.
void SayTypedPastLength(QLineEdit* edit, const QString& caption)
{
    if (edit)
        new TLinePastLength(edit, caption);
}

void LimitLineToColumn(QLineEdit* edit, TNativeConnection* connection, const QString& table, const QString& column,
                       const QString& caption)
{
    if (!edit || !connection)
        return;
    // Without a positive length the edit keeps its default limit. The order of the two steps is
    // free, since the filter reads the limit at each key.
    if (const int length = TextColumnLength(connection, table, column); length > 0)
        edit->setMaxLength(length);
    SayTypedPastLength(edit, caption);
}

namespace {

// The caption the user reads beside a field: the one label of its row, without its colon.
QString RowLabelCaption(const QWidget* field)
{
    const QWidget* row = field->parentWidget();
    if (!row)
        return {};
    const QList<QLabel*> labels = row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // With several labels in the row it is unclear which one names the field, so no caption is
    // given and the message falls back to its general word.
    if (labels.size() != 1)
        return {};
    // The ampersand only marks the shortcut letter. "&Name :" becomes "Name :", then loses the
    // colon and the space left before it.
    QString caption = labels.front()->text().remove(u'&').trimmed();
    while (caption.endsWith(u':'))
        caption.chop(1);
    return caption.trimmed();
}

} // namespace

// Fields need to be in their rows already, because a missing caption is taken from the label
// beside them. A caption set earlier is kept, as an empty one passed to SetMaxLength changes
// nothing.
void LimitToColumns(TNativeConnection* connection, const QString& table,
                    std::initializer_list<std::pair<TEditButtonEx*, const char*>> fields)
{
    if (!connection)
        return;
    for (const auto& [field, column] : fields) {
        const int length = TextColumnLength(connection, table, QLatin1String(column));
        if (field && length > 0)
            field->SetMaxLength(length, field->Caption().isEmpty() ? RowLabelCaption(field) : QString());
    }
}

} // namespace kv

namespace kv {
bool TEditButtonDate::DroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

namespace {

// The number fields' text survives what the spin box does on leaving it or on Enter (it would
// put the last number back): a text that is no number stays as typed.
template <class Base>
void KeepTypedText(QLineEdit* edit, bool wrong, Base&& base)
{
    // The verdict in `wrong` is reached before the base class acts, since afterwards the text may
    // already be the old number and look valid.
    const QString typed = edit->text();
    base();
    if (wrong && edit->text() != typed)
        edit->setText(typed);
}

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void PaintWrongFrame(QWidget* field)
{
    QPainter painter(field);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(ColorToQColor(kErrorFrameColor));
    painter.drawRect(0, 0, field->width() - 1, field->height() - 1);
}

} // namespace

TKVSpinEdit::TKVSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    // The error frame depends on the text, so each change asks for a repaint.
    connect(lineEdit(), &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

QValidator::State TKVSpinEdit::validate(QString& input, int& pos) const
{
    // Never Invalid: a keystroke that makes no number is kept, not thrown away.
    const QValidator::State state = QSpinBox::validate(input, pos);
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
}

// Judges the text on screen, not value(), which may still hold the last good number. The copy is
// needed because validate may alter its argument.
bool TKVSpinEdit::TypedNumberValid() const
{
    QString text = lineEdit()->text();
    int pos = 0;
    return validate(text, pos) == QValidator::Acceptable;
}

void TKVSpinEdit::focusOutEvent(QFocusEvent* event)
{
    KeepTypedText(lineEdit(), !TypedNumberValid(), [&] { QSpinBox::focusOutEvent(event); });
}

void TKVSpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Only Enter makes the typed text worth restoring. Other keys, such as the arrows that step
    // the value, must be free to replace it.
    KeepTypedText(lineEdit(), IsEnterKey(event) && !TypedNumberValid(), [&] { QSpinBox::keyPressEvent(event); });
}

void TKVSpinEdit::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so that the frame lies on top of its drawing.
    QSpinBox::paintEvent(event);
    if (!TypedNumberValid())
        PaintWrongFrame(this);
}

TKVFloatSpinEdit::TKVFloatSpinEdit(QWidget* parent) : QDoubleSpinBox(parent)
{
    setDecimals(2);
    connect(lineEdit(), &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

// Removes the prefix and suffix the box adds: with the suffix " kg", "5 kg" gives "5". Text from
// which the user has deleted them passes unchanged.
QString TKVFloatSpinEdit::NumberPart(const QString& text) const
{
    QString number = text;
    if (!prefix().isEmpty() && number.startsWith(prefix()))
        number.remove(0, prefix().size());
    if (!suffix().isEmpty() && number.endsWith(suffix()))
        number.chop(suffix().size());
    return number;
}

// Acceptable means a readable number within the limits, or the special text. With a maximum of
// 100, 250 is a number but only Intermediate, so it stays in the field and gets the error frame.
QValidator::State TKVFloatSpinEdit::validate(QString& input, int&) const
{
    if (!specialValueText().isEmpty() && input == specialValueText())
        return QValidator::Acceptable;
    double value = 0;
    if (TryReadShownNumber(NumberPart(input), value) && value >= minimum() && value <= maximum())
        return QValidator::Acceptable;
    // Never Invalid: a keystroke that makes no number is kept, not thrown away.
    return QValidator::Intermediate;
}

double TKVFloatSpinEdit::valueFromText(const QString& text) const
{
    // In Qt the special text is shown in place of the minimum, so reading it back gives the
    // minimum.
    if (!specialValueText().isEmpty() && text == specialValueText())
        return minimum();
    return ReadShownNumber(NumberPart(text), value());
}

bool TKVFloatSpinEdit::TypedNumberValid() const
{
    QString text = lineEdit()->text();
    int pos = 0;
    return validate(text, pos) == QValidator::Acceptable;
}

void TKVFloatSpinEdit::focusOutEvent(QFocusEvent* event)
{
    KeepTypedText(lineEdit(), !TypedNumberValid(), [&] { QDoubleSpinBox::focusOutEvent(event); });
}

void TKVFloatSpinEdit::keyPressEvent(QKeyEvent* event)
{
    KeepTypedText(lineEdit(), IsEnterKey(event) && !TypedNumberValid(),
                  [&] { QDoubleSpinBox::keyPressEvent(event); });
}

void TKVFloatSpinEdit::paintEvent(QPaintEvent* event)
{
    QDoubleSpinBox::paintEvent(event);
    if (!TypedNumberValid())
        PaintWrongFrame(this);
}

// Returns plain text containing what the user typed; it must be escaped before it goes into a
// message dialog.
QString NotANumberMessage(const QString& typed)
{
    return QStringLiteral("«") + typed + QStringLiteral("» не является числом");
}

namespace {

// A typed number the field cannot hold is said as such, with the numbers it can: calling it no
// number sent the user looking for a slip that was not there.
QString RefusedNumberMessage(const QString& typed, bool whole, double minimum, double maximum)
{
    double value = 0;
    // With limits 0 and 100, 250 goes on to the range message. Text that is no number, or 2.5 in a
    // whole-number field, is reported as not a number.
    if (!TryReadShownNumber(typed, value) || (whole && value != std::trunc(value)) || (value >= minimum && value <= maximum))
        return NotANumberMessage(typed);
    const auto shown = [whole](double bound) {
        return whole ? QString::number(qint64(bound)) : ShownNumberText(bound);
    };
    // All three values go into one arg call, so a percent sign in the typed text is not taken for
    // a placeholder.
    return QStringLiteral("«%1» вне допустимого диапазона: от %2 до %3").arg(typed, shown(minimum), shown(maximum));
}

} // namespace

// Empty text means there is nothing to report, which is also the answer for spin boxes of other
// classes. The message quotes cleanText, without prefix and suffix.
QString TypedNumberError(const QAbstractSpinBox* field)
{
    if (auto* spin = qobject_cast<const TKVSpinEdit*>(field); spin && !spin->TypedNumberValid())
        return RefusedNumberMessage(spin->cleanText(), true, spin->minimum(), spin->maximum());
    if (auto* spin = qobject_cast<const TKVFloatSpinEdit*>(field); spin && !spin->TypedNumberValid())
        return RefusedNumberMessage(spin->cleanText(), false, spin->minimum(), spin->maximum());
    return {};
}

// True means that a field was refused and the user told, so the caller has to stop what it was
// about to do. Only the first wrong field is reported, and it receives the focus before the
// message opens.
bool RefuseTypedNonNumbers(QWidget* form)
{
    for (QAbstractSpinBox* field : form->findChildren<QAbstractSpinBox*>()) {
        // Visibility is judged relative to the form, so the check also works while the form itself
        // is not shown. Hidden and disabled fields are passed over, as the user could not correct
        // them.
        if (!field->isVisibleTo(form) || !field->isEnabled())
            continue;
        const QString error = TypedNumberError(field);
        if (error.isEmpty())
            continue;
        field->setFocus();
        HtmlMsgError(error.toHtmlEscaped());
        return true;
    }
    return false;
}

} // namespace kv
