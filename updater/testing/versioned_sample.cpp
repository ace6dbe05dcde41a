// A program that carries version data (2.0.1.5), for the compare of
// installed files by version.
int main() { return 0; }
