"""The rounds that the headless benchmarks run with hyperfine, read back: per
round the median of each command's runs, so that ratios are taken side by
side, within a round."""
import json
import statistics


def round_medians(work, rounds, scale=1.0):
    """Per command, the median of its runs in each round (seconds x scale)."""
    medians = None
    for r in range(1, rounds + 1):
        results = json.load(open(f"{work}/round{r}.json"))["results"]
        if medians is None:
            medians = [[] for _ in results]
        for column, result in zip(medians, results):
            column.append(statistics.median(result["times"]) * scale)
    return medians


def ratios(column, to):
    """Each round's figure over the other command's in the same round."""
    return [x / y for x, y in zip(column, to)]


def summary(xs, unit, digits=3):
    return f"median {statistics.median(xs):7.{digits}f}{unit}  range {min(xs):.{digits}f}-{max(xs):.{digits}f}{unit}"


def print_side_by_side(work, rounds, names, unit, scale):
    """Two commands' medians over the rounds, and the first's ratio to the second."""
    medians = round_medians(work, rounds, scale)
    width = max(len(name) for name in names) + 2
    print(f"{rounds} rounds; per round the median of its runs")
    for name, xs in zip(names, medians):
        print(f"{name:{width}}{summary(xs, unit)}")
    print(f"{'ratio (side by side)':{width}}{summary(ratios(medians[0], medians[1]), '')}")
    return medians
