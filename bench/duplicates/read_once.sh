#!/bin/sh
# The floor for a search: read every file of the list once, in list order.
tr '\n' '\0' <"$1" | xargs -0 cat >/dev/null
