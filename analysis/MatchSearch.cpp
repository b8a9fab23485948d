/*
 * Looks for the compressor setting with the smallest distance, in two parallel passes. search
 * first scores the learned setting and a spread of points, then starts LocalRuns from the learned
 * setting and the best of the spread, and keeps the lowest distance seen. Both passes ask Runner
 * for distances; it shares a cache, a count of runs and a deadline among the worker threads. NLopt
 * moves freely in the unit cube, and settingAt turns each point into a rounded setting before it
 * is evaluated.
 */
#include "analysis/MatchSearch.h"

#include "plugin/Parameters.h"

#include <nlopt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace match
{
namespace
{
using Clock = std::chrono::steady_clock;

// Includes the run from the learned setting, which leaves three for the spread.
constexpr int localRuns = 4;
constexpr int fewestSpread = 8, mostSpread = 48;
constexpr double initialStep = 0.08; // of each unit axis
constexpr double smallestStep = 0.004;

const parameters::Parameter& threshold = parameters::all[parameters::threshold];
const parameters::Parameter& ratio = parameters::all[parameters::ratio];
const parameters::Parameter& attack = parameters::all[parameters::attack];
const parameters::Parameter& release = parameters::all[parameters::release];

// Steps are counted from the minimum: with a minimum of 1 and a step of 0.5, 3.3 becomes 3.5. The
// clamp comes last because rounding can pass a maximum that is not a whole number of steps away.
double snap (double value, const parameters::Parameter& p)
{
    const auto stepped = p.minimum + std::round ((value - p.minimum) / p.step) * p.step;
    return std::clamp (stepped, static_cast<double> (p.minimum), static_cast<double> (p.maximum));
}

/** The search runs on a unit cube: threshold linear, the others logarithmic,
    as a player hears them.
*/
double toUnit (double value, const parameters::Parameter& p, bool logarithmic)
{
    // Equal ratios become equal distances: on a range of 1 to 16, 4 lies at 0.5. The logarithm
    // needs a minimum above zero.
    const auto u = logarithmic ? std::log (value / p.minimum) / std::log (p.maximum / p.minimum)
                               : (value - p.minimum) / (p.maximum - p.minimum);
    return std::clamp (u, 0.0, 1.0);
}

double fromUnit (double u, const parameters::Parameter& p, bool logarithmic)
{
    u = std::clamp (u, 0.0, 1.0);
    return logarithmic ? p.minimum * std::pow (static_cast<double> (p.maximum) / p.minimum, u)
                       : p.minimum + u * (p.maximum - p.minimum);
}

// The order of the axes must match the indices settingAt reads.
std::vector<double> unitOf (const Setting& s)
{
    return { toUnit (s.thresholdDb, threshold, false), toUnit (s.ratio, ratio, true), toUnit (s.attackMs, attack, true),
             toUnit (s.releaseMs, release, true) };
}

/** The setting at a point of the cube; with AUTO release on, the release
    axis is not searched and keeps `base`'s value.
*/
Setting settingAt (const double* u, const Setting& base)
{
    Setting s = base;
    s.thresholdDb = fromUnit (u[0], threshold, false);
    s.ratio = fromUnit (u[1], ratio, true);
    s.attackMs = fromUnit (u[2], attack, true);
    // With AUTO release on, NLopt passes only three coordinates, so u[3] must not be read.
    if (! base.autoRelease)
        s.releaseMs = fromUnit (u[3], release, true);
    // Neighbouring points often round to the same setting, which is then answered from Runner's
    // cache.
    return s.rounded();
}

/** The radical inverse of i in a prime base: Halton's low-discrepancy sequence. */
double halton (int i, int base)
{
    // Mirrors the digits of i behind the point: 6 is 110 in base 2, giving 0.25 + 0.125 = 0.375.
    // An i of 0 gives 0.
    double result = 0.0, fraction = 1.0 / base;
    for (; i > 0; i /= base, fraction /= base)
        result += fraction * (i % base);
    return result;
}

using Key = std::tuple<long, long, long, long, bool>;

// Whole step counts, so settings compare exactly despite rounding errors in their doubles. The
// release counts even with AUTO release on.
Key keyOf (const Setting& s)
{
    return { std::lround (s.thresholdDb / threshold.step), std::lround (s.ratio / ratio.step),
             std::lround (s.attackMs / attack.step), std::lround (s.releaseMs / release.step), s.autoRelease };
}

/** Runs the evaluations: the same setting is run once, whichever worker asks. */
class Runner
{
public:
    Runner (const Evaluate& e, int w, const Budget& b, const Progress& p, int plannedRuns)
        : evaluate (e), workers (std::max (1, w)), progress (p), planned (plannedRuns)
    {
        // The clock starts here, so the spread and the refinements share one time budget.
        if (b.seconds)
            deadline =
                Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (*b.seconds));
    }

    double value (const Setting& setting, int worker)
    {
        const auto key = keyOf (setting);
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (const auto found = cache.find (key); found != cache.end())
                return found->second;
        }

        // Run without the lock, so that workers can evaluate at the same time. If it throws,
        // nothing is cached or counted.
        const auto distance = evaluate (setting, worker);
        const std::lock_guard<std::mutex> guard (lock);
        cache.emplace (key, distance);
        ++runs;
        // Called under the lock, so reports come one at a time with a rising count; a slow
        // callback holds up the other workers.
        if (progress)
            progress (runs, planned);
        return distance;
    }

    bool outOfTime() const { return deadline && Clock::now() >= *deadline; }

    std::optional<double> secondsLeft() const
    {
        if (! deadline)
            return std::nullopt;
        // Kept above zero because NLopt takes a time limit of zero or less as no limit.
        return std::max (0.001, std::chrono::duration<double> (*deadline - Clock::now()).count());
    }

    /** Runs task 0 to tasks - 1 over the workers, each on one thread. */
    void parallel (int tasks, const std::function<void (int task, int worker)>& work)
    {
        std::atomic<int> next { 0 };
        std::exception_ptr failure;
        std::mutex failureLock;

        const auto loop = [&] (int worker)
        {
            // The shared counter gives each task to one worker, and a free worker takes the next,
            // so long tasks do not hold up the rest.
            for (int task; (task = next++) < tasks;)
            {
                try
                {
                    work (task, worker);
                }
                catch (...)
                {
                    const std::lock_guard<std::mutex> guard (failureLock);
                    if (! failure)
                        failure = std::current_exception();
                    // Stops new tasks from being handed out; those already running finish. Only
                    // the first exception is kept.
                    next = tasks;
                }
            }
        };

        std::vector<std::thread> threads;
        // The calling thread is worker 0, so one thread fewer is started, and no more than there
        // are tasks.
        for (int worker = 1; worker < std::min (workers, tasks); ++worker)
            threads.emplace_back (loop, worker);
        loop (0);
        for (auto& thread : threads)
            thread.join();

        // Rethrown only after the joins, since the threads use this function's locals.
        if (failure)
            std::rethrow_exception (failure);
    }

    // Changed under the lock; search reads it once the threads are joined.
    int runs = 0;

private:
    // A reference, so the caller's function must outlive the runner.
    const Evaluate& evaluate;
    int workers;
    Progress progress;
    int planned;
    std::optional<Clock::time_point> deadline;
    std::mutex lock;
    std::map<Key, double> cache;
};

/** One local refinement by Subplex from `start`, on the worker's thread. */
struct LocalRun
{
    // `best` begins as the starting point, so a run cannot end worse than it began.
    LocalRun (Runner& r, const Evaluation& from) : runner (r), start (from.setting), best (from) {}

    Runner& runner;
    Setting start;
    int worker = 0;
    Evaluation best;
    std::exception_ptr failure;
    nlopt_opt optimiser = nullptr;

    // NLopt calls this from C code, which an exception must not cross. It is kept in `failure`,
    // the optimiser is told to stop, and refine throws it again.
    static double objective (unsigned, const double* u, double*, void* data)
    {
        auto& run = *static_cast<LocalRun*> (data);
        try
        {
            const auto setting = settingAt (u, run.start);
            const auto distance = run.runner.value (setting, run.worker);
            if (distance < run.best.distance)
                run.best = { setting, distance };
            if (run.runner.outOfTime())
                nlopt_force_stop (run.optimiser);
            return distance;
        }
        catch (...)
        {
            run.failure = std::current_exception();
            nlopt_force_stop (run.optimiser);
            return HUGE_VAL;
        }
    }

    void refine (int evaluations)
    {
        const unsigned dimensions = start.autoRelease ? 3 : 4;
        optimiser = nlopt_create (NLOPT_LN_SBPLX, dimensions);
        std::vector<double> low (dimensions, 0.0), high (dimensions, 1.0), step (dimensions, initialStep),
            tolerance (dimensions, smallestStep);
        nlopt_set_lower_bounds (optimiser, low.data());
        nlopt_set_upper_bounds (optimiser, high.data());
        nlopt_set_initial_step (optimiser, step.data());
        nlopt_set_xtol_abs (optimiser, tolerance.data());
        nlopt_set_min_objective (optimiser, objective, this);
        // 0 sets no limit on the count. NLopt counts calls, including those answered from the
        // cache, so fewer settings may be run than planned.
        if (evaluations > 0)
            nlopt_set_maxeval (optimiser, evaluations);
        if (const auto left = runner.secondsLeft())
            nlopt_set_maxtime (optimiser, *left);

        auto u = unitOf (start);
        // Drops the release coordinate when AUTO release is on.
        u.resize (dimensions);
        double reached = 0.0;
        // The return code and final point are not used: objective has already kept the best
        // rounded setting in `best`. The optimiser is destroyed before a failure is rethrown, so
        // it is freed either way.
        nlopt_optimize (optimiser, u.data(), &reached);
        nlopt_destroy (optimiser);

        if (failure)
            std::rethrow_exception (failure);
    }
};
} // namespace

Setting Setting::rounded() const
{
    Setting s = *this;
    s.thresholdDb = snap (thresholdDb, threshold);
    // Qualified because the member `ratio` hides the parameter of that name.
    s.ratio = snap (ratio, match::ratio);
    s.attackMs = snap (attackMs, attack);
    s.releaseMs = snap (releaseMs, release);
    return s;
}

bool Setting::operator== (const Setting& other) const
{
    return keyOf (*this) == keyOf (other);
}

int spreadSize (int evaluations)
{
    // A quarter of the budget within limits: 100 gives 25, 20 gives 8 and 400 gives 48.
    return std::clamp (evaluations / 4, fewestSpread, mostSpread);
}

Outcome search (const Setting& learned, const Evaluate& evaluate, int workers, const Budget& budget,
                const Progress& progress)
{
    const bool timed = budget.seconds.has_value();
    const int spread = timed ? mostSpread : spreadSize (budget.evaluations);
    // A budget of 100 leaves 74 after the learned setting and a spread of 25, so 18 a run and 98
    // planned. At least 1, as refine reads 0 as no limit; a budget of 10 thus plans 13.
    const int perRun = timed ? 0 : std::max (1, (budget.evaluations - 1 - spread) / localRuns);
    Runner runner (evaluate, workers, budget, progress, timed ? 0 : 1 + spread + perRun * localRuns);

    // Learn's proposal and the spread: a Halton set over the cube, AUTO
    // release on for every other point.
    std::vector<Evaluation> tried (static_cast<std::size_t> (1 + spread));
    tried[0].setting = learned.rounded();
    // Starts at 1 because entry 0 holds the learned setting and Halton's point 0 is a corner of
    // the cube.
    for (int i = 1; i <= spread; ++i)
    {
        Setting base;
        base.autoRelease = i % 2 == 1;
        const double u[] { halton (i, 2), halton (i, 3), halton (i, 5), halton (i, 7) };
        tried[static_cast<std::size_t> (i)].setting = settingAt (u, base);
    }

    // Each task writes only its own entry, so no lock is needed. The learned setting is evaluated
    // even when time is up, so the outcome has a real distance for it; skipped points get HUGE_VAL
    // and sort last.
    runner.parallel (static_cast<int> (tried.size()),
                     [&] (int task, int worker)
                     {
                         auto& entry = tried[static_cast<std::size_t> (task)];
                         if (task == 0 || ! runner.outOfTime())
                             entry.distance = runner.value (entry.setting, worker);
                         else
                             entry.distance = HUGE_VAL;
                     });

    Outcome outcome;
    outcome.learned = tried[0];

    // Refined from Learn's proposal and the three best of the spread.
    std::vector<std::size_t> order (tried.size() - 1);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i + 1;
    // Stable, so equal distances keep the order of the spread.
    std::stable_sort (order.begin(), order.end(),
                      [&] (std::size_t a, std::size_t b) { return tried[a].distance < tried[b].distance; });

    std::vector<LocalRun> runs;
    runs.reserve (localRuns);
    runs.emplace_back (runner, tried[0]);
    for (std::size_t i = 0; i < order.size() && runs.size() < static_cast<std::size_t> (localRuns); ++i)
        runs.emplace_back (runner, tried[order[i]]);

    // `runs` must not grow from here on: NLopt holds the address of each LocalRun while it
    // refines. A run skipped for lack of time keeps its starting point as its best.
    runner.parallel (static_cast<int> (runs.size()),
                     [&] (int task, int worker)
                     {
                         auto& run = runs[static_cast<std::size_t> (task)];
                         run.worker = worker;
                         if (! runner.outOfTime())
                             run.refine (perRun);
                     });

    // The best of all, the earliest found where two are equal, so the
    // answer does not depend on which worker finished first.
    outcome.best = tried[0];
    // Strictly less, starting from the learned setting, so that setting wins a tie and the result
    // is never worse than it.
    for (const auto& entry : tried)
        if (entry.distance < outcome.best.distance)
            outcome.best = entry;
    for (const auto& run : runs)
        if (run.best.distance < outcome.best.distance)
            outcome.best = run.best;

    outcome.evaluations = runner.runs;
    outcome.outOfTime = runner.outOfTime();
    return outcome;
}
} // namespace match
