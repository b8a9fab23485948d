#pragma once

#include <functional>
#include <optional>
#include <vector>

/** The search behind `learn --match`: the compressor settings whose output
    comes closest to a reference's dynamics, found by running the
    compressor itself, as many settings at once as there are workers.

    It first tries Learn's own proposal and a fixed spread of the whole
    space, then refines the best four by NLopt's Subplex (a derivative-free
    local method that copes with the flat steps a parameter's resolution
    makes). Every choice depends only on the distances found, so any number
    of workers gives the same result for the same budget of evaluations.
*/
namespace match
{
/** The settings the search moves: AUTO make-up stays on, as Learn leaves it. */
struct Setting
{
    double thresholdDb = -20.0, ratio = 4.0, attackMs = 10.0, releaseMs = 100.0;
    bool autoRelease = true;

    /** Rounded to the steps the plug-in takes, so it is what the plug-in shows. */
    Setting rounded() const;
    bool operator== (const Setting& other) const;
};

struct Evaluation
{
    Setting setting;
    double distance = 0.0;
};

/** What may be spent: evaluations, or seconds (then the result depends on
    the machine's speed).
*/
struct Budget
{
    int evaluations = 0;
    std::optional<double> seconds;
};

/** The distance of a setting's output from the reference, evaluated by
    worker `worker` (0 to workers - 1); called from the workers' threads,
    each worker from one thread at a time. It may throw: the search stops
    and passes the exception on.
*/
using Evaluate = std::function<double (const Setting& setting, int worker)>;

/** Told after each evaluation: how many are done, and how many are planned. */
using Progress = std::function<void (int done, int planned)>;

struct Outcome
{
    Evaluation best, learned;
    int evaluations = 0; ///< settings run through the compressor
    bool outOfTime = false;
};

/** Searches from Learn's proposal. Throws what an evaluation throws. */
Outcome search (const Setting& learned, const Evaluate& evaluate, int workers, const Budget& budget,
                const Progress& progress = {});

/** The evaluations the spread of the space takes for a budget. */
int spreadSize (int evaluations);
} // namespace match
