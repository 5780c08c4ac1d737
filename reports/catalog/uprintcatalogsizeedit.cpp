/*
 * Edits the position, size and text alignment of one page object in a dialog that writes straight
 * into the object it was given by reference. The first show copies the object's values into the
 * widgets and then raises m_shown; until that flag is up, edits and clicks are ignored.
 * Afterwards, leaving a changed number field or clicking an alignment button ends in ApplyChanges,
 * which updates the object and then runs the caller's callback. The object must therefore outlive
 * the dialog.
 */
#include "reports/catalog/uprintcatalogsizeedit.h"

#include "controls/speedbuttonex.h"
#include "reports/module/freportselect.h"

#include <QAction>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::report {

TfPrintCatalogSizeEdit::TfPrintCatalogSizeEdit(TPageObject& object, std::function<void()> apply)
    : m_object(object), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("fPrintCatalogSizeEdit"));
    setWindowTitle(QStringLiteral("Размер объекта и выравнивание тестка"));
    aClose = NewReportAction(this, "aClose", QStringLiteral("Закрыть"), 13);
    connect(aClose, &QAction::triggered, this, &QDialog::reject);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    auto* sizes = new QGroupBox(this);
    auto* form = new QFormLayout(sizes);
    const char* captions[4] = {"Лево", "Верх", "Ширина", "Высота"};
    const char* names[4] = {"eLeft", "eTop", "eWidth", "eHeight"};
    // Addresses of the member pointers, so the loop can both build the fields and assign the
    // members. The three arrays share one order, and the tag i + 1 set below must match the cases
    // of ObjectValue.
    QDoubleSpinBox** edits[4] = {&eLeft, &eTop, &eWidth, &eHeight};
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QDoubleSpinBox(sizes);
        edit->setObjectName(QLatin1String(names[i]));
        edit->setProperty("tag", i + 1);
        edit->setRange(0, 10000000000.0);
        edit->setSingleStep(10);
        edit->setDecimals(2);
        // Lets the dialog see the field lose focus without subclassing the spin box; eventFilter
        // turns that into EditExit.
        edit->installEventFilter(this);
        *edits[i] = edit;
        form->addRow(QString::fromUtf8(captions[i]), edit);
    }
    main->addWidget(sizes);
    // The button ids are the item positions, so the item order here has to agree with what
    // HAlignFromIndex and VAlignFromIndex expect. The group is returned through the reference
    // parameter, the box as the result.
    auto radios = [&](const QString& caption, const char* name, const QStringList& items, QButtonGroup*& group) {
        auto* box = new QGroupBox(caption, this);
        box->setObjectName(QLatin1String(name));
        auto* column = new QVBoxLayout(box);
        group = new QButtonGroup(box);
        for (int i = 0; i < items.size(); ++i) {
            auto* rb = new QRadioButton(items[i], box);
            group->addButton(rb, i);
            column->addWidget(rb);
        }
        main->addWidget(box);
        return box;
    };
    rgHAlign = radios(QStringLiteral("Текст по горзонтали"), "rgHAlign",
                      {QStringLiteral("Влево"), QStringLiteral("Центрировать"), QStringLiteral("Вправо"),
                       QStringLiteral("По ширине блока")},
                      HAlignItems);
    rgVAlign = radios(QStringLiteral("Текст по вертикали"), "rgVAlign",
                      {QStringLiteral("По верхнему краю"), QStringLiteral("Центрировать"), QStringLiteral("По нижнему краю")},
                      VAlignItems);
    // QButtonGroup emits idClicked for clicks, not for setChecked, so preselecting a button in
    // showEvent applies nothing.
    connect(HAlignItems, &QButtonGroup::idClicked, this, [this](int index) {
        if (!m_shown)
            return;
        m_object.HAlign = std::uint8_t(HAlignFromIndex(index));
        ApplyChanges();
    });
    connect(VAlignItems, &QButtonGroup::idClicked, this, [this](int index) {
        if (!m_shown)
            return;
        m_object.VAlign = std::uint8_t(VAlignFromIndex(index));
        ApplyChanges();
    });
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(ReportToolbarButton(this, aClose));
    main->addLayout(row);
}

void TfPrintCatalogSizeEdit::showEvent(QShowEvent* event)
{
    TfBaseModalForm::showEvent(event);
    // A second show keeps what the user has entered instead of reloading it from the object.
    if (m_shown)
        return;
    eLeft->setValue(m_object.Left);
    eTop->setValue(m_object.Top);
    eWidth->setValue(m_object.Width);
    eHeight->setValue(m_object.Height);
    // button() gives null for an id outside the group, in which case no choice is preselected.
    if (auto* b = HAlignItems->button(HAlignToIndex(m_object.HAlign)))
        b->setChecked(true);
    if (auto* b = VAlignItems->button(VAlignToIndex(m_object.VAlign)))
        b->setChecked(true);
    rgHAlign->setEnabled(m_object.Kind == pokText);
    rgVAlign->setEnabled(m_object.Kind == pokText);
    m_shown = true;
}

// The event is handed on to the base class after EditExit, not swallowed here, so the spin box can
// still do its own focus handling.
bool TfPrintCatalogSizeEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        if (auto* edit = qobject_cast<QDoubleSpinBox*>(watched))
            EditExit(edit);
    return TfBaseModalForm::eventFilter(watched, event);
}

double TfPrintCatalogSizeEdit::ObjectValue(int tag) const
{
    switch (tag) {
    case 1: return m_object.Left;
    case 2: return m_object.Top;
    case 3: return m_object.Width;
    default: return m_object.Height;
    }
}

void TfPrintCatalogSizeEdit::EditExit(QDoubleSpinBox* edit)
{
    // Compares with the object rather than with an earlier field value, so tabbing through
    // unchanged fields does not run the callback. With 10.00 in the object, leaving at 10.00 does
    // nothing, while 10.01 differs by 0.01 and applies.
    if (m_shown && std::abs(edit->value() - ObjectValue(edit->property("tag").toInt())) > 1e-9)
        ApplyChanges();
}

// Copies the four numbers whichever control caused the call, so an alignment click also takes over
// the sizes. The callback comes last because it must find the object already updated; the counter
// rises even when no callback is set.
void TfPrintCatalogSizeEdit::ApplyChanges()
{
    m_object.Left = eLeft->value();
    m_object.Top = eTop->value();
    m_object.Width = eWidth->value();
    m_object.Height = eHeight->value();
    ++m_applied;
    if (m_apply)
        m_apply();
}

// Returns a reference to one program-wide function, so callers install a hook by assigning to the
// result. It starts empty, which means the normal modal dialog.
std::function<void(TfPrintCatalogSizeEdit&)>& PrintCatalogSizeEditHook()
{
    static std::function<void(TfPrintCatalogSizeEdit&)> hook;
    return hook;
}

// The form lives on the stack: with a hook set it is destroyed as soon as the hook returns, so the
// hook must not keep the reference.
void ShowPrintCatalogSizeEdit(TPageObject& object, std::function<void()> apply)
{
    TfPrintCatalogSizeEdit form(object, std::move(apply));
    if (PrintCatalogSizeEditHook()) {
        form.show();
        PrintCatalogSizeEditHook()(form);
    } else {
        form.ShowDialog();
    }
}

} // namespace kv::report
