#!/usr/bin/python3
"""make bench's table cells and Markdown tables: a figure over seeds as its median with the
min-max spread beside it, and the k-of-n count of runs that ended by themselves."""
import statistics


def spread(values, fmt):
    vals = [v for v in values if v is not None]
    missing = len(values) - len(vals)
    if not vals:
        return "n.r." if values else "-"
    med = statistics.median(vals)
    txt = f"{fmt(med)} ({fmt(min(vals))}-{fmt(max(vals))})" if len(vals) > 1 else fmt(med)
    if missing:
        txt += f" [{missing}/{len(values)} n.r.]"
    return txt


def pct(v):
    return f"{100 * v:.1f}"


def sec(v):
    return f"{v:.0f}"


def ratio(v):
    return f"{v:.2f}"


def median_or_none(values):
    vals = [v for v in values if v is not None]
    return statistics.median(vals) if vals else None


def table(title, header, rows, note=None):
    widths = [max(len(str(r[k])) for r in [header] + rows) for k in range(len(header))]
    lines = [f"\n## {title}"]
    if note:
        lines.append(note)
    lines.append("| " + " | ".join(str(h).ljust(w) for h, w in zip(header, widths)) + " |")
    lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return "\n".join(lines)


def ended_itself(values):
    known = [v for v in values if v is not None]
    return f"{sum(1 for v in known if v)}/{len(known)}" if known else "-"
