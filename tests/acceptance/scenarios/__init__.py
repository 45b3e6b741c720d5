"""The end-to-end scenarios, one module per area of the program."""
