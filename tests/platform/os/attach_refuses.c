// A library whose attach function refuses the load.
int LibraryAttach(void) {
    return 0;
}
int RefusedEntry(void) {
    return 7;
}
