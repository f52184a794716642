// A library without an attach function of its own; its dependency has one that refuses.
int RefusedEntry(void);
int DependentEntry(void) {
    return RefusedEntry() + 1;
}
