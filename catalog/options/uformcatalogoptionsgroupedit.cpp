/*
 * Sets up a general two-list editor for option sets: one list offers the option types outside the
 * set, the other shows those inside it in their stored order. The texts built here give the base
 * class its queries, statements, grid names and captions. The opener returns the editor already
 * open for a key, or creates one, loads the set and shows it in a tab.
 */
#include "catalog/options/uformcatalogoptionsgroupedit.h"

namespace kv {

namespace {

TfGroupListEditor::TGroupTexts OptionSetTexts()
{
    TfGroupListEditor::TGroupTexts t;
    t.table = QStringLiteral("TRELATED_OPTIONS");
    // The text breaks off where the set's key belongs, and the tail closes the two brackets left
    // open. With key 7 the end reads "fidrelated_options = 7)) ORDER BY pot.fname". The row with
    // fid 0 is never offered.
    t.availableList = QStringLiteral(
        "select pot.fname, pot.fid from tprod_options_type pot where pot.fid <> 0 and (not pot.fid in (select "
        "rot.fidoptions_type from trelated_options_type rot WHERE fidrelated_options = ");
    t.availableTail = QStringLiteral(")) ") + QStringLiteral(" ORDER BY pot.fname ");
    t.groupList = QStringLiteral(
        "select rot.fidoptions_type as fid, rot.fidoptions_type, rot.fidrelated_options,rot.forder,pot.fname  from "
        "trelated_options_type rot  inner join tprod_options_type pot on (rot.fidoptions_type = pot.fid)  where  "
        "(fidrelated_options =  ");
    t.groupTail = QStringLiteral(" ) ") + QStringLiteral(" order by rot.forder");
    t.insertItem = QStringLiteral(" insert into trelated_options_type (fidrelated_options,fidoptions_type,forder) "
                                  "values (:fidrelated_options, :fidoptions_type,:forder)");
    t.deleteItem = QStringLiteral("DELETE FROM trelated_options_type WHERE (fidrelated_options = :fidrelated_options) "
                                  "AND (fidoptions_type = :fidoptions_type) ");
    // The set's key is part of the condition because the same option type can stand in several
    // sets; without it, reordering one set would renumber the others.
    t.orderStatement = QStringLiteral(
        "UPDATE trelated_options_type SET forder=:a WHERE fidoptions_type=:b and fidrelated_options=:c");
    // One row is enough to show that the set is in use, hence "first 1". This text too ends where
    // the key follows.
    t.inUseSql = QStringLiteral(
        "select first 1 FIDRELATED_OPTIONS from TRELATED_OPTIONS_VALUE where FIDRELATED_OPTIONS = ");
    t.lockMessage = QStringLiteral("Нельзя изменить уже использующийся в позициях набор опций!");
    t.availableGrid = QStringLiteral("optionsgroupall");
    t.groupGrid = QStringLiteral("optionsgroupingroup");
    t.availableCaption = QStringLiteral("Доступные опции");
    t.groupCaption = QStringLiteral("Опции в наборе");
    return t;
}

} // namespace

TfCatalogOptionsGroupEdit::TfCatalogOptionsGroupEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfGroupListEditor(doc, connection, OptionSetTexts())
{
    setObjectName(QStringLiteral("fCatalogOptionsGroupEdit"));
    setWindowTitle(QStringLiteral("Редактирование набора опций"));
    resize(600, 420);
    DockInTab(PCONTAINER);
}

TfCatalogOptionsGroupEdit* OpenOptionsGroupEditor(TNativeConnection* connection, int key, TChildDoc* launcher)
{
    // The editor found has already been brought to the front and is returned without loading
    // again, so unsaved edits in it survive.
    if (auto* open = FindKeyedEditor<TfCatalogOptionsGroupEdit>(key))
        return open;
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0, launcher) : nullptr;
    auto* form = new TfCatalogOptionsGroupEdit(doc, connection);
    form->LoadOptionSet(key);
    form->ShowInTab();
    return form;
}

} // namespace kv
