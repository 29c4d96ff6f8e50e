#!/usr/bin/python3
"""make bench's coverage plot: seen and swept coverage against simulated time per maze, every
seed of every explorer beside the best-case tour."""


def walk_budget(walk_records):
    return max((r["sim_time"] for r in walk_records.values()), default=0)


def plot(png, mazes, seeds, records, walk_records, tours, budget):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(2, len(mazes), figsize=(5 * len(mazes), 8), sharex="col",
                             sharey=True, squeeze=False)
    for col, m in enumerate(mazes):
        # Each maze to the longest run in it (gap may have a budget of its own there).
        horizon = max([walk_budget(walk_records)] +
                      [r["sim_time"] for runs in records.values() for (mm, _), r in runs.items()
                       if mm == m])
        horizon = min(horizon, budget)
        for row, (column, label) in enumerate(((1, "seen"), (2, "swept"))):
            ax = axes[row][col]
            for k, s in enumerate(seeds):
                for key, colour, name in (("explorer", "tab:blue", "rrt"),
                                          ("gap", "tab:green", "gap"),
                                          ("frontier", "tab:red", "frontier (baseline)")):
                    if (m, s) not in records.get(key, {}):
                        continue
                    cov = records[key][(m, s)]["coverage"]
                    ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color=colour,
                            lw=1, alpha=0.7, label=name if k == 0 else None)
                cov = walk_records[(m, s)]["coverage"]
                ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="tab:orange",
                        lw=1, alpha=0.7, label="random walk" if k == 0 else None)
            cov = [c for c in tours[m]["coverage"] if c[0] <= horizon]
            ax.plot([c[0] for c in cov], [100 * c[column] for c in cov], color="black", lw=1.5,
                    ls="--", label="best-case tour")
            ax.set_title(f"{m}: {label}")
            ax.set_xlim(0, horizon)
            ax.set_ylim(0, 100)
            ax.grid(alpha=0.3)
            if col == 0:
                ax.set_ylabel(f"{label} coverage (%)")
            if row == 1:
                ax.set_xlabel("simulated time (s)")
            if row == 0 and col == 0:
                ax.legend(loc="upper left", fontsize=8)
    fig.suptitle(f"Coverage against simulated time, {len(seeds)} seeds per explorer "
                 f"(rrt and the walk: {walk_budget(walk_records):g} s)")
    fig.tight_layout()
    fig.savefig(png, dpi=90)
    plt.close(fig)

