/*
 * Turns the dialog pages of a report template into modal forms and carries the entered values back
 * into the template's controls. ShowReportDialogs builds a form for one visible page at a time,
 * waits for the user and applies the values before it goes on to the next page. The constructor
 * picks a widget by each control's tag and records the pair in m_controls, which Apply and Control
 * then walk. The pairs are plain pointers and the page is held by reference, so the page and its
 * controls must outlive the form.
 */
#include "reports/preview/frxdialogform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace kv::report {

namespace {

// Takes `name`.Text first and falls back to plain `name`. Line ends become \n, so "A\r\nB" splits
// into two combo items with no stray \r left on the first.
QString Lines(const TfrxComponent& c, const QString& name)
{
    QString text = c.Attr(name + QStringLiteral(".Text"), c.Attr(name));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString Bool(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Ignores visibility, so a report whose sole dialog page is hidden gives true although
// ShowReportDialogs then shows nothing.
bool HasDialogPages(const TfrxReport& report)
{
    for (const auto& child : report.Children())
        if (child->Tag() == QLatin1String("TfrxDialogPage"))
            return true;
    return false;
}

// Gives true when there is nothing to show. Cancelling the second page stops the loop, but the
// values of the first are already in the template by then.
bool ShowReportDialogs(TfrxReport& report, QWidget* parent)
{
    for (const auto& child : report.Children()) {
        if (child->Tag() != QLatin1String("TfrxDialogPage") || !child->Visible())
            continue;
        TfrxDialogForm form(*child, parent);
        if (form.ShowDialog() != QDialog::Accepted)
            return false;
        form.Apply();
    }
    return true;
}

TfrxDialogForm::TfrxDialogForm(TfrxComponent& page, QWidget* parent) : m_page(page)
{
    // setParent without flags would clear the window flags and embed the form in the parent as an
    // ordinary child widget.
    if (parent)
        setParent(parent, windowFlags());
    setObjectName(page.Name().isEmpty() ? QStringLiteral("DialogPage") : page.Name());
    setWindowTitle(page.Attr(QStringLiteral("Caption"), QStringLiteral("Параметры отчета")));
    // Missing sizes give 320 by 200; a width of 50 is raised to 120 and one of 5000 cut to 2000.
    const int width = std::clamp(int(page.Number(QStringLiteral("Width"), 320)), 120, 2000);
    const int height = std::clamp(int(page.Number(QStringLiteral("Height"), 200)), 80, 1500);
    QWidget* body = new QWidget(this);
    body->setObjectName(QStringLiteral("DialogBody"));
    // The body is shifted in by the form's border, so the controls can use the template's
    // coordinates unchanged.
    body->setGeometry(kBorderWidth, kBorderWidth, width, height);
    bool hasButton = false;
    for (const auto& child : page.Children()) {
        TfrxComponent& c = *child;
        const QString& tag = c.Tag();
        QWidget* w = nullptr;
        if (tag == QLatin1String("TfrxLabelControl")) {
            w = new QLabel(c.Attr(QStringLiteral("Caption")), body);
        } else if (tag == QLatin1String("TfrxEditControl")) {
            w = new QLineEdit(c.Attr(QStringLiteral("Text")), body);
        } else if (tag == QLatin1String("TfrxMemoControl")) {
            w = new QPlainTextEdit(Lines(c, QStringLiteral("Lines")), body);
        } else if (tag == QLatin1String("TfrxCheckBoxControl") || tag == QLatin1String("TfrxRadioButtonControl")) {
            QAbstractButton* b = tag == QLatin1String("TfrxCheckBoxControl")
                                     ? static_cast<QAbstractButton*>(new QCheckBox(c.Attr(QStringLiteral("Caption")), body))
                                     : new QRadioButton(c.Attr(QStringLiteral("Caption")), body);
            // Radio buttons under one parent exclude each other in Qt, so if several are marked as
            // checked, the last one made stays on.
            b->setChecked(c.Flag(QStringLiteral("Checked")));
            w = b;
        } else if (tag == QLatin1String("TfrxComboBoxControl")) {
            auto* combo = new QComboBox(body);
            combo->setEditable(c.Attr(QStringLiteral("Style")) != QLatin1String("csDropDownList"));
            const QString items = Lines(c, QStringLiteral("Items"));
            // Splitting an empty string would give one empty item instead of none.
            if (!items.isEmpty())
                combo->addItems(items.split(QLatin1Char('\n')));
            // A valid index wins over the text; with 3 items, -1 or 3 falls through to Text. A
            // list that is not editable takes the text only if it matches an item.
            const int index = c.Integer(QStringLiteral("ItemIndex"), -1);
            if (index >= 0 && index < combo->count())
                combo->setCurrentIndex(index);
            else if (c.HasAttr(QStringLiteral("Text")))
                combo->setCurrentText(c.Attr(QStringLiteral("Text")));
            w = combo;
        } else if (tag == QLatin1String("TfrxDateEditControl")) {
            auto* edit = new QDateEdit(body);
            edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            edit->setCalendarPopup(true);
            // a day number as the template stores it; today when there is none
            const double days = c.Number(QStringLiteral("Date"), 0);
            // Days count from 30 December 1899 and the fraction is dropped, so 2.75 gives 1
            // January 1900. Negative numbers also give today.
            edit->setDate(days > 0 ? QDate(1899, 12, 30).addDays(qint64(days)) : QDate::currentDate());
            w = edit;
        } else if (tag == QLatin1String("TfrxButtonControl")) {
            auto* button = new QPushButton(c.Attr(QStringLiteral("Caption")), body);
            // 1 = OK, 2 = Cancel, as the template's modal results
            const int result = c.Integer(QStringLiteral("ModalResult"));
            if (result == 1)
                connect(button, &QPushButton::clicked, this, &QDialog::accept);
            else if (result == 2)
                connect(button, &QPushButton::clicked, this, &QDialog::reject);
            // Only an OK button counts: a page that has just a Cancel button still gets the added
            // one below.
            hasButton = hasButton || result == 1;
            w = button;
        }
        // Other tags get no widget and no entry in m_controls, so Apply leaves them untouched.
        if (!w)
            continue;
        w->setObjectName(c.Name());
        // the control's font, else the dialog's, as the template gives them
        const TfrxComponent& fontOwner = FontOwner(c);
        // Without a single Font. attribute the widget keeps the font it inherits from the form.
        if (std::any_of(fontOwner.Attributes().begin(), fontOwner.Attributes().end(),
                        [](const TfrxAttribute& a) { return a.name.startsWith(QLatin1String("Font.")); }))
            w->setFont(FontOf(fontOwner));
        // The minimum of 8 pixels keeps a control with zero width or height from vanishing.
        w->setGeometry(int(c.Left()), int(c.Top()), std::max(8, int(c.Width())), std::max(8, int(c.Height())));
        w->setVisible(c.Visible());
        // Hidden controls are recorded too, so Apply writes their values back as well.
        m_controls.emplace_back(&c, w);
    }
    int extra = 0;
    if (!hasButton) {
        // a page without an OK button still has to be confirmed
        auto* ok = new QPushButton(QStringLiteral("ОК"), this);
        ok->setObjectName(QStringLiteral("ButtonOk"));
        // Placed below the body: for a 320 by 200 page it sits at 230, 204, and the form grows by
        // 34 to make room.
        ok->setGeometry(width - 90, height + 4, 86, 26);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        extra = 34;
    }
    resize(width + 2 * kBorderWidth, height + extra + 2 * kBorderWidth);
}

// Names are compared without regard to case; the first match wins, and an unknown name gives null.
QWidget* TfrxDialogForm::Control(const QString& name) const
{
    for (const auto& [c, w] : m_controls)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

void TfrxDialogForm::Apply()
{
    for (const auto& [c, w] : m_controls) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            c->SetAttr(QStringLiteral("Text"), edit->text());
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            c->SetAttr(c->HasAttr(QStringLiteral("Lines")) ? QStringLiteral("Lines") : QStringLiteral("Lines.Text"),
                       memo->toPlainText());
        } else if (auto* date = qobject_cast<QDateEdit*>(w)) {
            // Reverses the conversion in the constructor. A control that had no date gets today's
            // number even if the user changed nothing.
            c->SetAttr(QStringLiteral("Date"), QString::number(QDate(1899, 12, 30).daysTo(date->date())));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            c->SetAttr(QStringLiteral("Text"), combo->currentText());
            c->SetAttr(QStringLiteral("ItemIndex"), QString::number(combo->currentIndex()));
        } else if (qobject_cast<QPushButton*>(w)) {
            // Must be tested before QAbstractButton, its base class, or push buttons would receive
            // a Checked attribute.
            continue;
        } else if (auto* check = qobject_cast<QAbstractButton*>(w)) {
            c->SetAttr(QStringLiteral("Checked"), Bool(check->isChecked()));
        }
    }
}

} // namespace kv::report
