// korvan-plantsim: a plant on a pseudo-terminal.
int main() { return 0; }
