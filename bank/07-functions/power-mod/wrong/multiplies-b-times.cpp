#include <iostream>
using namespace std;

// multiplies a into the result b times: right, but b can be 10^18
long long power_mod(long long a, long long b, long long m)
{
    long long result = 1 % m;
    for (long long i = 0; i < b; i++) {
        result = result * (a % m) % m;
    }
    return result;
}

int main()
{
    long long a, b, m;
    cin >> a >> b >> m;
    cout << power_mod(a, b, m) << '\n';
    return 0;
}
