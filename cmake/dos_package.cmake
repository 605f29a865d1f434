# The DOS zip (filled in below).
