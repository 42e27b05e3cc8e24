#include <iostream>
using namespace std;

// Right answers, but every candidate is tried up to x - 1: far too slow on a long range.
bool is_prime(int n)
{
    if (n < 2) {
        return false;
    }
    for (int d = 2; d < n; d++) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

int main()
{
    int a, b;
    cin >> a >> b;
    int count = 0;
    for (int n = a; n <= b; n++) {
        if (is_prime(n)) {
            count++;
        }
    }
    cout << count << '\n';
    return 0;
}
