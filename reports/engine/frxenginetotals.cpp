// Totals: SUM, COUNT, MIN, MAX and AVG of the texts, added up as their data band prints.

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

namespace {

void CollectCalls(const TfrxNode* node, std::vector<const TfrxNode*>& out)
{
    if (!node)
        return;
    if (node->kind == TfrxNode::Designator) {
        static const QStringList kAggs = {"SUM", "COUNT", "MIN", "MAX", "AVG"};
        if (!node->parts.empty() && node->parts[0].kind == TfrxDesignatorPart::Call && kAggs.contains(node->name.toUpper()))
            out.push_back(node);
        for (const auto& p : node->parts)
            for (const auto& a : p.args)
                CollectCalls(a.get(), out);
    }
    for (const auto& k : node->kids)
        CollectCalls(k.get(), out);
}

} // namespace

void TfrxEngine::Impl::RegisterAggregates(TfrxReportPage* page, const TPageBands& bands)
{
    TfrxBand* firstMaster = bands.masters.empty() ? nullptr : bands.masters.front().band;
    for (const auto& c : page->Children()) {
        auto* band = dynamic_cast<TfrxBand*>(c.get());
        if (!band)
            continue;
        for (const auto& o : band->Children()) {
            auto* memo = dynamic_cast<TfrxMemoView*>(o.get());
            if (!memo)
                continue;
            const TMemoParse& parse = ParseMemo(memo, memo->MemoText());
            for (const TSegment& s : parse.segments) {
                std::vector<const TfrxNode*> calls;
                CollectCalls(s.expr.get(), calls);
                for (const TfrxNode* call : calls) {
                    if (m_aggByNode.contains(call))
                        continue;
                    TAggregate agg;
                    agg.func = call->name.toUpper();
                    agg.resetBand = band;
                    const auto& args = call->parts[0].args;
                    const TfrxNode* bandArg = nullptr;
                    const TfrxNode* flagsArg = nullptr;
                    if (agg.func == QLatin1String("COUNT")) {
                        bandArg = args.empty() ? nullptr : args[0].get();
                        flagsArg = args.size() > 1 ? args[1].get() : nullptr;
                    } else {
                        agg.expr = args.empty() ? nullptr : args[0].get();
                        bandArg = args.size() > 1 ? args[1].get() : nullptr;
                        flagsArg = args.size() > 2 ? args[2].get() : nullptr;
                    }
                    if (flagsArg) {
                        if (flagsArg->kind == TfrxNode::Literal && flagsArg->value.IsNumeric())
                            agg.flags = int(flagsArg->value.ToInt()) & 3;
                        else
                            Fault(band, QStringLiteral("признаки итога %1 не число, не учтены").arg(agg.func));
                    }
                    if (bandArg && bandArg->kind == TfrxNode::Designator && bandArg->parts.empty())
                        agg.dataBand = dynamic_cast<TfrxBand*>(Find(bandArg->name));
                    if (!agg.dataBand) {
                        // without a band named: the band of the footer, or the deepest band under
                        // it whose records the expression reads (a sum of detail lines in a
                        // master's group footer adds up those lines, not the master's records)
                        agg.dataBand = bands.dataBandOf.value(band, firstMaster);
                        QStringList sets;
                        engine::CollectDataSets(agg.expr, sets);
                        std::function<void(const TDataEntry&, int, int&)> deepest = [&](const TDataEntry& e, int depth, int& best) {
                            for (const TDataEntry& d : e.details) {
                                if (depth > best && Reads(d.band, sets)) {
                                    best = depth;
                                    agg.dataBand = d.band;
                                }
                                deepest(d, depth + 1, best);
                            }
                        };
                        if (const TDataEntry* entry = agg.dataBand ? bands.entryOf.value(agg.dataBand) : nullptr;
                            entry && !sets.isEmpty()) {
                            int best = 0;
                            deepest(*entry, 1, best);
                        }
                    }
                    m_aggByNode.insert(call, int(m_aggs.size()));
                    m_aggs.push_back(agg);
                }
            }
        }
    }
}

void TfrxEngine::Impl::Accumulate(TfrxBand* dataBand)
{
    for (TAggregate& a : m_aggs) {
        if (a.dataBand != dataBand)
            continue;
        if (a.func == QLatin1String("COUNT")) {
            ++a.count;
            continue;
        }
        if (!a.expr)
            continue;
        TfrxValue v;
        try {
            v = EvaluateNode(*a.expr);
        } catch (const EfrxScriptError& e) {
            Fault(a.resetBand, QStringLiteral("ошибка в выражении итога: %1").arg(e.Message()));
            continue;
        }
        if (v.IsNull())
            continue;
        a.sum += v.ToFloat();
        ++a.count;
        if (!a.any || CompareValues(v, a.min) < 0)
            a.min = v;
        if (!a.any || CompareValues(v, a.max) > 0)
            a.max = v;
        a.any = true;
    }
}

void TfrxEngine::Impl::ResetAggregates(TfrxBand* band)
{
    for (TAggregate& a : m_aggs)
        if (a.resetBand == band && !(a.flags & 2))
            a.Reset();
}

TfrxEngine::Impl::TAggregateState TfrxEngine::Impl::SaveAggregates(const TfrxBand* dataBand) const
{
    TAggregateState state;
    for (size_t i = 0; i < m_aggs.size(); ++i)
        if (m_aggs[i].dataBand == dataBand)
            state.emplace_back(i, m_aggs[i]);
    return state;
}

void TfrxEngine::Impl::RestoreAggregates(const TAggregateState& state, bool keepCountingInvisible)
{
    for (const auto& [i, saved] : state)
        if (i < m_aggs.size() && !(keepCountingInvisible && (m_aggs[i].flags & 1)))
            m_aggs[i] = saved;
}

} // namespace kv::report
