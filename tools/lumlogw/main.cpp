// lumlogw: the network's web server. Placeholder until the server lands.
int main() { return 0; }
