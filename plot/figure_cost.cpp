// Refusing figures that cannot be drawn: too many panels, curves or map
// cells for the figure's size, or curves of a batch with one step.
#include "figure_cost.h"

#include <string>

#include "errors.h"

namespace verdalis::plot {

namespace {

// Throws and does not return, so code after a failed check can rely on the limit being kept.
[[noreturn]] void Refuse(const std::string& why) { throw results::BadInput(why); }

std::string Count(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

} // namespace

// Figure's constructor runs this before it fills its scene. A count equal to a limit passes: 36
// panels are drawn, 37 are refused.
void CheckDrawable(const PlotData& data, const FigureOptions& options)
{
    const std::size_t percents = data.percents.size(), deaths = data.deathAges.size();
    if (options.kind == FigureKind::Map) {
        if (percents > kMaxMapValues || deaths > kMaxMapValues)
            Refuse("--figure map: " + Count(percents, "percents") + " by " +
                   Count(deaths, "death ages") + " are more than a map shows (at most " +
                   std::to_string(kMaxMapValues) + " along each axis); draw a part of the sweep");
        // A map shows one step's values, so a batch with a single step can still be drawn as one;
        // the checks below concern curves.
        return;
    }
    if (data.steps.size() < 2)
        Refuse("the batch has step 0 alone, and a curve needs two steps; draw --figure map");
    const bool byDeath = options.panelBy == PanelBy::DeathAge;
    // The two settings swap roles with panelBy. For 10 death ages and 30 percents, panels by death
    // age hold 30 curves each and are refused, as 30 is above 20; by percent there are 30 panels
    // of 10 curves, which passes.
    const std::size_t panels = byDeath ? deaths : percents;
    const std::size_t curves = byDeath ? percents : deaths;
    if (panels > kMaxPanels)
        Refuse(Count(panels, byDeath ? "death ages" : "percents") + " make more panels than " +
               std::to_string(kMaxPanels) + "; draw --figure map, or --panels " +
               (byDeath ? "percent" : "death-age") + " if there are fewer of those");
    if (curves > kMaxCurvesInPanel)
        Refuse(Count(curves, byDeath ? "percents" : "death ages") +
               " make more curves in a panel "
               "than " +
               std::to_string(kMaxCurvesInPanel) +
               " that can be told apart; draw "
               "--figure map, or --panels " +
               (byDeath ? "percent" : "death-age"));
}

} // namespace verdalis::plot
