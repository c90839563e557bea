// Stands for a test whose precondition is missing: CTest reports it as skipped.
int main() { return 77; }
