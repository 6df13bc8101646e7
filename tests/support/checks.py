"""What the end-to-end scripts share: the checks that failed, each printed as it fails."""
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond
