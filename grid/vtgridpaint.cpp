// Cell texts that go through templates, the mini-HTML drawing of template cells and of the
// quick-search match, hints and multi-line row heights.

#include "grid/uvtgrid.h"

#include "grid/templatefieldsource.h"
#include "grid/uiff.h"
#include "grid/vtgridheader.h"
#include "grid/vtgridmodel.h"

#include "controls/htmldrawing.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

const QString kHighlightOpen = QStringLiteral("<FONT color=\"clBlack\" bgcolor=\"clYellow\"><E>");
const QString kHighlightClose = QStringLiteral("</E></FONT>");

// A grid row as templates read it: fields by the grid's names, values as GetAsString.
class TGridRowFieldSource final : public kv::TTemplateFieldSource {
public:
    // Keeps bare pointers, so it must not outlive the grid or the row; TemplateCellText uses it
    // for a single expansion.
    TGridRowFieldSource(const TVTGrid* grid, const TVTGridDataClass* row) : FGrid(grid), FRow(row) {}

    int TemplateFieldIndex(std::string_view name) const override
    {
        // The length is passed along because a string_view need not end in a zero byte. An unknown
        // name gives -1, which TemplateFieldText answers with an empty text.
        return FGrid->FieldIndexByName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    std::string TemplateFieldText(int index) const override
    {
        return index < 0 ? std::string() : FRow->GetAsString(index).toStdString();
    }
    void StoreTemplateResult(int index, const std::string& text) const override
    {
        // A calculated value shown in a cell is no edit: the row's flag stays as it was.
        auto* row = const_cast<TVTGridDataClass*>(FRow);
        // Restored after the handler below, so the flag comes back also when the write throws.
        const bool modified = row->Modified;
        try {
            row->SetAsString(index, QString::fromStdString(text));
            row->KeepAsStored(index);
        } catch (...) {
        }
        row->Modified = modified;
    }

private:
    const TVTGrid* FGrid;
    const TVTGridDataClass* FRow;
};

} // namespace

// Expects the words in upper case, as SearchWordsSplit makes them, since they are compared with an
// upper-case copy. The first occurrence of each word is marked; a word that is not found changes
// nothing.
QString HighlightSearchWords(QString text, const QStringList& words)
{
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        // Made anew for each word, as marks already inserted shift the positions. The place found
        // in this copy is used to cut `text` itself, so masking must keep every character where it
        // was.
        const QString plain = StripGridTags(text, false).toUpper();
        const qsizetype p = plain.indexOf(word);
        if (p < 0)
            continue;
        const qsizetype n = word.size();
        // For the text abcd and the word BC, p is 1 and n is 2: a, the opening mark, bc, the
        // closing mark, d. The letters keep their own case.
        text = text.left(p) + kHighlightOpen + text.mid(p, n) + kHighlightClose + text.mid(p + n);
    }
    return text;
}

QString TVTGrid::TemplateCellText(const TVTGridDataClass* row, int column, const QString& value)
{
    const TGridRowFieldSource source(this, row);
    kv::TCellTemplateContext context;
    context.Row = &source;
    // The current width and row height go into the expansion, so a template that uses them can
    // give another text after a resize.
    context.ColumnWidth = FHeader->sectionSize(column);
    context.GridNodeHeight = FDefaultNodeHeight;
    const std::string own = value.toStdString();
    context.CellValue = own;
    return QString::fromStdString(kv::ExpandCellTemplate(FColumns[column]->Template().toStdString(), context));
}

QString TVTGrid::GetFocusedCellText(int column)
{
    // The NodeOf test also refuses a focused row that is no longer, or not yet, in the model.
    if (!FDataLoaded || !FFocusedRow || column == -1 || FModel->NodeOf(FFocusedRow) < 0)
        return {};
    return GetCellText(FFocusedRow, column);
}

QString TVTGrid::GetCellHint(const TVTGridDataClass* row, int column)
{
    if (!FDataLoaded || column < 0)
        return {};
    // Stripped of markup because the tooltip shows the text outside the mini-HTML drawing; an
    // empty result makes viewportEvent hide the tip.
    return StripGridTags(GetCellText(row, column), true);
}

void TVTGrid::SetGridLines(bool horizontal, bool vertical)
{
    FHorzGridLines = horizontal;
    FVertGridLines = vertical;
    viewport()->update();
}

bool TVTGrid::DrawsCellItself(const TVTGridDataClass* row, int column) const
{
    if (!FDataLoaded || column < 0 || column >= ColumnCount())
        return false;
    const TVTGridColumn* c = FColumns[column];
    // A column switched to templates but with an empty one is drawn as a plain cell. Apart from
    // template cells, the single cell holding the quick-search match needs own drawing, for its
    // highlight.
    if (c->UseTemplate() && !c->Template().isEmpty())
        return true;
    return !FSearchText.isEmpty() && FSearchNode == row && FSearchColumn == column;
}

QPixmap TVTGrid::CellPicture(TVTGridDataClass* row, int column)
{
    if (!DataLoaded() || !OnDataImageIndex)
        return {};
    int index = -1;
    kv::TImageList* list = FImages;
    // The handler gets the index and the list to fill in and may choose a list other than FImages.
    // An index left at -1, or one past the end of the list, means no picture.
    OnDataImageIndex(this, row, column, index, list);
    if (!list || index < 0 || index >= list->Count())
        return {};
    return QPixmap::fromImage(list->Image(index));
}

void TVTGrid::PaintHtmlCell(QPainter* painter, const TVTGridDataClass* row, int column, const QRect& rect,
                            const QColor& textColour)
{
    QString text = GetCellText(row, column);
    // Highlighting comes before the paragraph wrapping below, so the words are looked for in the
    // cell text alone, and the height is measured on exactly the text that is drawn.
    if (!FSearchText.isEmpty() && FSearchNode == row && FSearchColumn == column)
        text = HighlightSearchWords(text, FSearchWords);
    // The column's alignment holds for its drawn cells as for its plain ones: across by a
    // paragraph alignment, down by centring the laid-out text in the row.
    const Qt::Alignment alignment = column >= 0 && column < ColumnCount() ? FColumns[size_t(column)]->Alignment()
                                                                           : Qt::Alignment(Qt::AlignLeft);
    if (alignment & Qt::AlignRight)
        text = QStringLiteral("<p align=\"right\">") + text + QStringLiteral("</p>");
    else if (alignment & Qt::AlignHCenter)
        text = QStringLiteral("<p align=\"center\">") + text + QStringLiteral("</p>");
    QRect target = rect;
    // A text 14 high in a row 20 high starts 3 lower. A text as high as the row or higher keeps
    // the row's top, so its beginning is what stays visible.
    const int height = MeasureHtmlCell(text, rect);
    if (height > 0 && height < rect.height())
        target.setTop(rect.top() + (rect.height() - height) / 2);
    DrawHtmlCell(painter, text, target, textColour);
}

void TVTGrid::DrawHtmlCell(QPainter* painter, const QString& text, const QRect& rect)
{
    DrawHtmlCell(painter, text, rect, palette().color(QPalette::Text));
}

void TVTGrid::DrawHtmlCell(QPainter* painter, const QString& text, const QRect& rect, const QColor& textColour)
{
    kv::TPainterHtmlCanvas canvas(painter, viewport(), font(), textColour.isValid() ? textColour : palette().color(QPalette::Text));
    kv::THtmlDrawParams params;
    params.wrapLines = true;
    params.shadeShift = 1;
    params.shadeColor = 8421504;
    params.printScale = 1.0;
    params.repaintOwner = viewport();
    params.images = FTemplateImages.data();
    params.pictureCache = FPictureCache.get();
    params.pictureContainer = FPictureContainer.get();
    kv::THtmlDrawResult result;
    painter->save();
    // Intersecting keeps the clip the caller has set, and the save and restore around it stop this
    // one from reaching later cells.
    painter->setClipRect(rect, Qt::IntersectClip);
    kv::DrawMiniHtml(canvas, text, kv::THtmlRect::From(rect), params, result);
    painter->restore();
}

int TVTGrid::MeasureHtmlCell(const QString& text, const QRect& rect)
{
    // No painter is needed, as nothing is drawn. Wrapping, images and shade settings match those
    // of DrawHtmlCell; if one side changes alone, the measured height no longer fits the drawing.
    kv::TPainterHtmlCanvas canvas(nullptr, viewport(), font(), palette().color(QPalette::Text));
    kv::THtmlDrawParams params;
    params.wrapLines = true;
    params.measureOnly = true;
    params.images = FTemplateImages.data();
    params.pictureCache = FPictureCache.get();
    params.pictureContainer = FPictureContainer.get();
    params.shadeShift = 1;
    params.shadeColor = 8421504;
    kv::THtmlDrawResult result;
    kv::DrawMiniHtml(canvas, text, kv::THtmlRect::From(rect), params, result);
    return result.heightOut;
}

int TVTGrid::MeasureRowHeight(const TVTGridDataClass* row)
{
    // The default height is the lower bound; each visible column can raise it, none can lower it.
    int height = FDefaultNodeHeight;
    for (int i = 0; i < ColumnCount(); ++i) {
        if (FHeader->isSectionHidden(i))
            continue;
        QString text = GetCellText(row, i);
        if (!text.isEmpty())
            text += QStringLiteral("   ");
        // A section of zero width would leave no room to wrap in, hence at least 1.
        const int width = std::max(1, FHeader->sectionSize(i));
        const int textHeight =
            fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height() + 3;
        height = std::max(height, textHeight);
        const TVTGridColumn* column = FColumns[i];
        // A template text is measured again as mini-HTML, whose fonts and pictures can need more
        // room than the plain measure shows.
        if (column->UseTemplate() && !column->Template().isEmpty())
            height = std::max(height, MeasureHtmlCell(text, QRect(0, 0, width, textHeight)));
    }
    return height;
}

bool TVTGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex cell = indexAt(help->pos());
        const QString hint = cell.isValid() ? GetCellHint(FModel->RowOf(cell), cell.column()) : QString();
        // The cell's rectangle is passed so that the tip goes away once the pointer leaves the
        // cell. The event ends here in both cases, so the tree shows no tip of its own.
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(cell));
        return true;
    }
    return QTreeView::viewportEvent(event);
}
