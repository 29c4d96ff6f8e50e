"""Reading the explorer's console lines back, without ROS."""

FINISHED = 'Finished with state ('


def outcome(text):
    """(state, reason) of an outcome record: 'Reached current goal' gives ('SUCCEEDED', ''),
    'Finished with state (<reason>): <STATE>' gives (STATE, reason); the reason may itself hold
    parentheses and colons. None for any other text. Only the record's first line counts."""
    line = text.split('\n', 1)[0]
    if line.startswith('Reached current goal'):
        return 'SUCCEEDED', ''
    if not line.startswith(FINISHED) or '): ' not in line:
        return None
    reason, state = line[len(FINISHED):].rsplit('): ', 1)
    return state, reason
