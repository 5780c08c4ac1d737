// The objects of a band as page items: memos, pictures, shapes, lines, tables and add-ins.

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

// Turns the children of a container into items, in child order, and returns the height the
// container needs. That height starts at the declared one, never below 0, and can only rise.
// BuildTable calls this for its rows too, so the container need not be a band; a container that
// isn't one counts as not stretched.
double TfrxEngine::Impl::BuildBand(TfrxComponent* container, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs)
{
    auto* band = dynamic_cast<TfrxBand*>(container);
    double height = std::max(0.0, container->Height());
    const bool stretched = band && band->Stretched();
    // Indexes rather than pointers, because items reallocates as it grows. The stretching waits
    // until after the loop, since any later child can still raise the height.
    std::vector<size_t> toBandHeight; // objects of StretchMode smMaxHeight
    for (const auto& child : container->Children()) {
        TfrxComponent* c = child.get();
        // BuildTable returns a bottom edge in the container's own coordinates, so it compares
        // directly with height. A hidden table returns 0 and changes nothing.
        if (c->Tag() == QLatin1String("TfrxTableObject")) {
            height = std::max(height, BuildTable(c, items, subs));
            continue;
        }
        if (!c->Known()) {
            if (IsAddinObject(c->Tag())) {
                const double bottom = BuildAddin(c, items);
                // a cross-tab takes the room its table needs, a 2D code that of its modules
                if (c->Tag() == QLatin1String("TfrxDBCrossView") || c->Tag() == QLatin1String("TfrxBarcode2DView"))
                    height = std::max(height, bottom);
            }
            continue;
        }
        auto* view = dynamic_cast<TfrxView*>(c);
        if (!view)
            continue;
        // The handler runs before Visible is read and before the item is made, so a script can
        // hide the object, show it or change its attributes for this record.
        if (!RunEvent(view, view->OnBeforePrint(), QStringLiteral("; объект не напечатан")))
            continue; // not with what its handler left from the previous record
        if (!view->Visible())
            continue;
        // This is a report to the user; the object itself still prints, without its link.
        if (view->HasAttr(QStringLiteral("URL")) || view->HasAttr(QStringLiteral("Hyperlink.Value")))
            Fault(view, QStringLiteral("ссылка объекта не переносится в PDF"));
        TfrxPreparedItem item = BoxItem(*view);

        if (auto* memo = dynamic_cast<TfrxMemoView*>(view)) {
            BuildMemo(memo, stretched, item);
        } else if (auto* picture = dynamic_cast<TfrxPictureView*>(view)) {
            BuildPicture(picture, item);
        } else if (dynamic_cast<TfrxShapeView*>(view)) {
            item.kind = TfrxPreparedItem::Shape;
            const QString shape = view->Attr(QStringLiteral("Shape"));
            // An unknown or missing shape name gives -1 from indexOf, and max turns that into 0,
            // the first name of the list.
            item.shape = std::uint8_t(std::max<qsizetype>(0, ShapeNames().indexOf(shape)));
            item.color = item.frameColor;
        } else if (dynamic_cast<TfrxLineView*>(view)) {
            item.kind = TfrxPreparedItem::Line;
            item.rect = QRectF(view->Left(), view->Top(), view->Width(), view->Height()); // may be negative: a direction
            item.color = item.frameColor;
        } else if (auto* sub = dynamic_cast<TfrxSubreport*>(view)) {
            // A subreport adds no item here. It is handed to the caller through subs, and neither
            // alignment nor OnAfterPrint is applied to it.
            subs.push_back(sub);
            continue;
        } else {
            continue;
        }
        // Alignment has to follow BuildMemo: AutoWidth and growth change the rectangle, and right,
        // centre and bottom placement are computed from its final size.
        PlaceByAlign(*view, container, item);
        const auto* memo = dynamic_cast<const TfrxMemoView*>(view);
        // Text raises the height, pictures and shapes do not. A growing memo does so even in a
        // band that isn't stretched: with its top at 10 and a height of 45 it takes a band of 20
        // to 55.
        if ((stretched || (memo && MemoCanGrow(*memo))) && item.kind == TfrxPreparedItem::Text)
            height = std::max(height, item.rect.bottom());
        // Taken before push_back, so size() is the index this item is about to get.
        if (stretched && view->Attr(QStringLiteral("StretchMode")) == QLatin1String("smMaxHeight"))
            toBandHeight.push_back(items.size());
        items.push_back(std::move(item));
        // The item is already stored, so what this handler changes in the view no longer affects
        // the item just built.
        RunEvent(view, view->Attr(QStringLiteral("OnAfterPrint")));
    }
    // they grow to the stretched band's height, so the frames of a row line up
    for (size_t i : toBandHeight)
        if (items[i].kind != TfrxPreparedItem::Line)
            items[i].rect.setBottom(std::max(items[i].rect.bottom(), height));
    return height;
}

// Yields the text as it will print. The order matters: expressions are expanded first, then
// repeats are suppressed, then tags are stripped. With AllowExpressions off, value stays as the
// caller passed it.
QString TfrxEngine::Impl::MemoPrintText(TfrxMemoView* memo, TfrxValue& value)
{
    QString text = memo->Flag(QStringLiteral("AllowExpressions"), true)
                       ? ExpandText(memo, memo->MemoText(), &value)
                       : memo->MemoText();
    // BuildMemo splits and measures lines at a bare line feed; a leftover carriage return would
    // stay in the text.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (memo->Flag(QStringLiteral("SuppressRepeated"))) {
        // a value as the one above it on this page prints once
        auto it = m_repeated.find(memo);
        // A suppressed repeat leaves the stored text in place, so a longer run stays blank: A, A,
        // A, B, A prints as A, blank, blank, B, A. The comparison uses the text before its tags
        // are removed.
        if (it != m_repeated.end() && *it == text)
            text.clear();
        else
            m_repeated.insert(memo, text);
    }
    if (memo->Flag(QStringLiteral("AllowHTMLTags"))) {
        // the text prints without its tags rather than with them
        static const QRegularExpression kBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
        // A letter must follow the bracket or slash, so "a < 5" survives. Breaks are replaced
        // before this pattern is applied, as it would match them too and join the lines.
        static const QRegularExpression kTag(QStringLiteral("</?[A-Za-z][^<>]*>"));
        text.replace(kBreak, QStringLiteral("\n"));
        text.remove(kTag);
        // Entities are decoded after the tags are gone, or an escaped "&lt;b&gt;" would be removed
        // as a tag. The ampersand comes last, so "&amp;lt;" ends as "&lt;" and is not decoded
        // twice.
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        Fault(memo, QStringLiteral("оформление HTML-тегами не поддерживается, текст напечатан без тегов"));
    }
    if (memo->HasAttr(QStringLiteral("LineSpacing")) && memo->Number(QStringLiteral("LineSpacing"), 2) != 2)
        Fault(memo, QStringLiteral("межстрочный интервал LineSpacing не поддерживается"));
    return text;
}

// Applies the first highlight whose condition holds, trying the memo's own Highlight attributes
// before the entries of its Highlights list. It changes the font passed in, so BuildMemo must call
// it before registering or measuring that font.
void TfrxEngine::Impl::ApplyHighlight(TfrxMemoView* memo, const TfrxValue& value, TfrxPreparedItem& item, QFont& font)
{
    std::vector<const TfrxComponent*> highlights;
    if (memo->HasAttr(QStringLiteral("Highlight.Condition")))
        highlights.push_back(memo);
    if (TfrxComponent* list = memo->ChildByTag(QStringLiteral("Highlights")))
        for (const auto& h : list->Children())
            highlights.push_back(h.get());
    for (const TfrxComponent* h : highlights) {
        // The memo's own highlight keeps its attributes under a prefix; list entries use the bare
        // names.
        const QString prefix = h == memo ? QStringLiteral("Highlight.") : QString();
        const QString cond = h->Attr(prefix + QStringLiteral("Condition"));
        if (cond.trimmed().isEmpty())
            continue;
        // The condition is evaluated with the memo's value as the current value and the memo as
        // the current object. A script error is caught below, so m_current is restored then as
        // well.
        m_currentValue = value;
        TfrxComponent* saved = m_current;
        m_current = memo;
        bool holds = false;
        try {
            holds = Evaluate(cond, memo).ToBool();
        } catch (const EfrxScriptError& e) {
            // A condition that fails to evaluate counts as not holding, and the next highlight
            // gets its turn.
            Fault(memo, QStringLiteral("ошибка в условии выделения: %1").arg(e.Message()));
        }
        m_current = saved;
        if (!holds)
            continue;
        if (h->HasAttr(prefix + QStringLiteral("Font.Color")))
            item.color = ColorFromText(h->Attr(prefix + QStringLiteral("Font.Color")), item.color);
        if (h->HasAttr(prefix + QStringLiteral("Font.Style"))) {
            // A bit mask that replaces the whole style: 5 gives bold and underline and switches
            // italic and strikeout off, and 0 clears all four.
            const int style = h->Integer(prefix + QStringLiteral("Font.Style"));
            font.setBold(style & 1);
            font.setItalic(style & 2);
            font.setUnderline(style & 4);
            font.setStrikeOut(style & 8);
        }
        // Fill.BackColor wins over Color; with both empty the item keeps the fill it already had.
        QString hf = h->Attr(prefix + QStringLiteral("Fill.BackColor"));
        if (hf.isEmpty())
            hf = h->Attr(prefix + QStringLiteral("Color"));
        if (!hf.isEmpty())
            item.fill = ColorFromText(hf);
        break;
    }
}

// Fills a text item: text, font and colour first, then the number, and the size last, because
// width and height are measured with the final text and font.
void TfrxEngine::Impl::BuildMemo(TfrxMemoView* memo, bool stretched, TfrxPreparedItem& item)
{
    item.kind = TfrxPreparedItem::Text;
    TfrxValue value;
    const QString text = MemoPrintText(memo, value);
    const TfrxComponent& fontOwner = FontOwner(*memo);
    QFont font = FontOf(fontOwner);
    item.color = ColorFromText(fontOwner.Attr(QStringLiteral("Font.Color"), QStringLiteral("0")), Qt::black);
    ApplyHighlight(memo, value, item, font);
    item.font = m_out->FontIndex(font);
    item.align = AlignmentOf(*memo);
    item.wordWrap = memo->Flag(QStringLiteral("WordWrap"), true);
    item.text = text;
    // A number shown alone in a numeric format: kept as the number, for spreadsheets.
    const QString kind = memo->Attr(QStringLiteral("DisplayFormat.Kind"));
    const QString format = memo->Attr(QStringLiteral("DisplayFormat.FormatStr"));
    double number = 0;
    // The text must equal the formatted value apart from outer spaces, so a memo with a caption
    // around the number stays plain text. So does a suppressed repeat, whose text is empty.
    if (!value.IsNull() && !format.isEmpty()
        && (kind == QLatin1String("fkNumeric") || (kind.isEmpty() && format.contains(QLatin1Char('%'))))
        && (value.IsNumeric() || TryTextToFloat(value.ToText(), number)) && !text.trimmed().isEmpty()
        && text.trimmed() == FormatValue(*memo, value).trimmed()) {
        static const QRegularExpression kDecimals(QStringLiteral("%[-0-9]*\\.([0-9]+)[nfmNFM]"));
        const QRegularExpressionMatch m = kDecimals.match(format);
        item.number = value.IsNumeric() ? value.ToFloat() : number;
        // Decimals come from the format: "%2.2f" gives 2, "%.20f" is capped at 15, "%d" gives 0,
        // and a format such as "%g" gives -1, no count known.
        item.numberDecimals = std::int8_t(m.hasMatch()                              ? std::min(15, m.captured(1).toInt())
                                          : format.contains(QLatin1String("%d")) ? 0
                                                                                  : -1);
    }
    item.gapX = float(std::clamp(memo->Number(QStringLiteral("GapX"), 2), 0.0, 100.0));
    item.gapY = float(std::clamp(memo->Number(QStringLiteral("GapY"), 1), 0.0, 100.0));
    QFontMetricsF fm(font);
    // The width is settled before the height below, which wraps the text to it. A widest line of
    // 80.3 with a gap of 2 gives 81 + 4 + 1 = 86, leaving 82 for the text.
    if (memo->Flag(QStringLiteral("AutoWidth"))) {
        // as wide as its longest line; Align below places it
        double wide = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            wide = std::max(wide, fm.horizontalAdvance(line));
        item.rect.setWidth(std::ceil(wide) + 2 * item.gapX + 1);
    }
    const QString stretch = memo->Attr(QStringLiteral("StretchMode"));
    const bool grows = MemoCanGrow(*memo);
    if ((stretched && (stretch == QLatin1String("smActualHeight") || stretch == QLatin1String("smMaxHeight"))) || grows) {
        // The huge height lets the text be measured in full. The minimum width of 1 covers gaps
        // wider than the box: width 3 with a gap of 2 would otherwise give -1.
        const QRectF need = fm.boundingRect(QRectF(0, 0, std::max(1.0, item.rect.width() - 2 * item.gapX), 1e6),
                                            item.align | (item.wordWrap ? Qt::TextWordWrap : 0), text);
        const double h = need.height() + 2 * item.gapY;
        // smActualHeight may also shrink the box; the other cases only enlarge it. For a box of 40
        // whose text needs 18 with its gaps, smActualHeight gives 18 and smMaxHeight keeps 40.
        item.rect.setHeight(stretch == QLatin1String("smActualHeight") && !grows ? h : std::max(item.rect.height(), h));
    }
}

// BuildMemo asks this to size the memo and BuildBand to raise the band, so both must go by the
// same test.
bool TfrxEngine::Impl::MemoCanGrow(const TfrxMemoView& memo)
{
    // CanGrow without a stretch mode: the text grows to its lines, never less than its own
    // height, and its band with it; with a stretch mode that mode decides
    const QString stretch = memo.Attr(QStringLiteral("StretchMode"));
    return memo.Flag(QStringLiteral("CanGrow")) && (stretch.isEmpty() || stretch == QLatin1String("smDontStretch"));
}

// The data field is tried first, then the file link, then the embedded data. The first one that is
// set decides, with no fallback to the next if it yields no picture.
void TfrxEngine::Impl::BuildPicture(TfrxPictureView* picture, TfrxPreparedItem& item)
{
    item.kind = TfrxPreparedItem::Picture;
    item.keepAspect = picture->Flag(QStringLiteral("KeepAspectRatio"), true);
    item.stretch = picture->Flag(QStringLiteral("Stretched"), true);
    item.center = picture->Flag(QStringLiteral("Center"), false);
    int id = -1;
    // Names what was tried, for the message at the end. It stays empty when there was nothing to
    // read or a fault was already reported, which prevents a second message.
    QString source;
    const QString field = picture->DataField();
    const QString link = picture->FileLink();
    if (!field.isEmpty()) {
        TfrxValue v;
        const QString dsName = picture->DataSetName();
        if (!DataValue(dsName, field, true, v)) {
            Fault(picture, QStringLiteral("нет поля %1.\"%2\"").arg(dsName, field));
        } else if (!v.IsNull() && !v.ToText().isEmpty()) {
            source = v.ToText();
            id = m_out->Pictures().AddFile(source);
        }
    } else if (!link.isEmpty()) {
        // A link with a square bracket is text with expressions in it, one that starts with an
        // angle bracket is a single expression, and anything else is used as the path itself.
        source = link.contains(QLatin1Char('[')) ? ExpandText(picture, link, nullptr)
                                                  : (link.startsWith(QLatin1Char('<')) ? Evaluate(link, picture).ToText() : link);
        if (!source.isEmpty())
            id = m_out->Pictures().AddFile(source);
    } else {
        const QByteArray data = picture->EmbeddedData();
        if (IsMetafile(data)) {
            Fault(picture, QStringLiteral("рисунок-метафайл (WMF/EMF) не поддерживается, не напечатан"));
        } else if (!data.isEmpty()) {
            source = QStringLiteral("(встроенный рисунок)");
            id = m_out->Pictures().AddData(data);
        }
    }
    // a picture that cannot be read leaves its frame and fill only
    if (id < 0 && !source.isEmpty())
        Fault(picture, QStringLiteral("рисунок не читается: %1").arg(source));
    item.picture = id;
}

// Moves or resizes the item within its container; an empty Align or baNone leaves it where it was
// designed. An unsupported value is reported and the position kept.
void TfrxEngine::Impl::PlaceByAlign(const TfrxComponent& view, const TfrxComponent* container, TfrxPreparedItem& item)
{
    const QString align = view.Attr(QStringLiteral("Align"));
    if (align.isEmpty() || align == QLatin1String("baNone") || !container)
        return;
    // Objects lying directly on the page align to the area inside its margins, others to the
    // container's own size. In a band of 700, a memo 120 wide with baRight gets its left edge at
    // 580.
    const double width = container == m_page ? m_right - m_left : container->Width();
    const double height = container == m_page ? m_bottom - m_top : container->Height();
    QRectF& r = item.rect;
    if (align == QLatin1String("baLeft"))
        r.moveLeft(0);
    else if (align == QLatin1String("baRight"))
        r.moveLeft(width - r.width());
    else if (align == QLatin1String("baCenter"))
        r.moveLeft((width - r.width()) / 2);
    else if (align == QLatin1String("baWidth"))
        r = QRectF(0, r.top(), width, r.height());
    else if (align == QLatin1String("baClient"))
        r = QRectF(0, 0, width, height);
    else if (align == QLatin1String("baBottom"))
        r.moveTop(height - r.height());
    else
        Fault(&view, QStringLiteral("выравнивание Align=%1 не поддерживается").arg(align));
}

// Works out the grid, writes each cell's place into the cell and lets BuildBand print the rows
// like bands. Returns the table's bottom edge, which is its top if it has no rows.
double TfrxEngine::Impl::BuildTable(TfrxComponent* table, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs)
{
    if (!table->Visible())
        return 0;
    // Running edges, one more than there are columns: Left 10 with widths 50 and 30 gives 10, 60,
    // 90. The width of a span is then a difference of two edges, here 80 for both columns.
    std::vector<double> columnX{table->Left()};
    std::vector<TfrxComponent*> rows;
    for (const auto& part : table->Children()) {
        if (part->Tag() == QLatin1String("TfrxTableColumn"))
            columnX.push_back(columnX.back() + std::max(0.0, part->Width()));
        else if (part->Tag() == QLatin1String("TfrxTableRow"))
            rows.push_back(part.get());
    }
    double y = table->Top();
    std::vector<double> rowY{y};
    for (TfrxComponent* row : rows)
        rowY.push_back(rowY.back() + std::max(0.0, row->Height()));
    const int columns = int(columnX.size()) - 1;
    // cells covered by the span of another print nothing
    std::vector<std::vector<bool>> covered(rows.size(), std::vector<bool>(size_t(std::max(0, columns)), false));
    for (size_t r = 0; r < rows.size(); ++r) {
        int col = 0;
        for (const auto& cellPtr : rows[r]->Children()) {
            TfrxComponent* cell = cellPtr.get();
            if (col >= columns) {
                Fault(cell, QStringLiteral("ячейка вне столбцов таблицы не напечатана"));
                break;
            }
            // BuildBand walks the same cells later and knows nothing of spans, so a covered cell
            // is hidden through its Visible attribute.
            if (covered[r][size_t(col)]) {
                cell->SetAttr(QStringLiteral("Visible"), QStringLiteral("False"));
                ++col;
                continue;
            }
            // Spans are cut to the grid, which keeps the edge lookups below in range: ColSpan 5 at
            // column 2 of 4 becomes 2, and zero or negative becomes 1.
            const int colSpan = std::clamp(cell->Integer(QStringLiteral("ColSpan"), 1), 1, columns - col);
            const int rowSpan = std::clamp(cell->Integer(QStringLiteral("RowSpan"), 1), 1, int(rows.size() - r));
            for (int rr = 0; rr < rowSpan; ++rr)
                for (int cc = 0; cc < colSpan; ++cc)
                    covered[r + size_t(rr)][size_t(col + cc)] = true;
            // These are coordinates of the table's container, not of the row, because the row's
            // items go into the same list with no offset added.
            cell->SetNumber(QStringLiteral("Left"), columnX[size_t(col)]);
            cell->SetNumber(QStringLiteral("Top"), rowY[r]);
            cell->SetNumber(QStringLiteral("Width"), columnX[size_t(col + colSpan)] - columnX[size_t(col)]);
            cell->SetNumber(QStringLiteral("Height"), rowY[r + size_t(rowSpan)] - rowY[r]);
            ++col; // a row keeps one cell for each column, those under a span included
        }
        // The cells must have their places by now. The returned height is not used: row edges were
        // fixed above from the declared heights.
        BuildBand(rows[r], items, subs);
    }
    return rowY.back();
}

// Lends the engine's services to an add-in object and returns the bottom edge it reports, or 0
// when the object is hidden.
double TfrxEngine::Impl::BuildAddin(TfrxComponent* c, std::vector<TfrxPreparedItem>& items)
{
    if (!c->Visible())
        return 0;
    TfrxPreparedItem item = BoxItem(*c);
    TfrxAddinContext context;
    context.out = m_out;
    // These callbacks capture locals of this call by reference, so they must not be kept beyond
    // it. A script error is reported and becomes an empty value, which lets the add-in carry on.
    context.evaluate = [&](const QString& expression) {
        try {
            return Evaluate(expression, c);
        } catch (const EfrxScriptError& e) {
            Fault(c, QStringLiteral("ошибка в выражении: %1").arg(e.Message()));
            return TfrxValue();
        }
    };
    context.dataValue = [&](const QString& dataSet, const QString& field, TfrxValue& value) {
        return DataValue(dataSet, field, true, value);
    };
    context.dataSet = [&](const QString& name) { return m_datasets.Find(name); };
    context.fault = [&](const QString& fault) { Fault(c, fault); };
    context.format = [&](const TfrxComponent& memo, const TfrxValue& value) { return FormatValue(memo, value); };
    return BuildAddinObject(*c, context, item, items);
}

} // namespace kv::report
