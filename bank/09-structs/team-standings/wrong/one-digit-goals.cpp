/*
 * Builds a league table. Team names are read first, then matches given as home name, away name and
 * two goal characters. record credits each side from its own point of view, and totals build up in
 * the vector in input order. Once all matches are read, before sorts the teams and one numbered
 * row is printed per team.
 */
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>
using namespace std;

struct Team {
    string name;
    int played = 0, win = 0, draw = 0, loss = 0, goals_for = 0, goals_against = 0, points = 0;
    int diff() const { return goals_for - goals_against; }
};

// Ranks by points, then goal difference, then goals scored, then name, so teams with equal figures
// fall back to alphabetical order.
bool before(const Team &a, const Team &b)
{
    if (a.points != b.points) {
        return a.points > b.points;
    }
    if (a.diff() != b.diff()) {
        return a.diff() > b.diff();
    }
    if (a.goals_for != b.goals_for) {
        return a.goals_for > b.goals_for;
    }
    return a.name < b.name;
}

void record(Team &t, int scored, int conceded)
{
    t.played++;
    t.goals_for += scored;
    t.goals_against += conceded;
    if (scored > conceded) {
        t.win++;
        t.points += 3;
    } else if (scored == conceded) {
        t.draw++;
        t.points += 1;
    } else {
        t.loss++;
    }
}

int main()
{
    int n, m;
    cin >> n;
    vector<Team> teams(n);
    for (int i = 0; i < n; i++) {
        cin >> teams[i].name;
    }
    cin >> m;
    for (int k = 0; k < m; k++) {
        string home, away;
        char h, a;
        cin >> home >> away >> h >> a;
        // Each goal count is a single character turned into its digit value, so '3' - '0' gives 3.
        int hg = h - '0', ag = a - '0';
        // Each match scans all teams. A name that matches no team changes nothing, and because of
        // the else a match naming one team on both sides credits it only as home.
        for (int i = 0; i < n; i++) {
            if (teams[i].name == home) {
                record(teams[i], hg, ag);
            } else if (teams[i].name == away) {
                record(teams[i], ag, hg);
            }
        }
    }
    sort(teams.begin(), teams.end(), before);
    for (int i = 0; i < n; i++) {
        const Team &t = teams[i];
        cout << i + 1 << ' ' << t.name << ' ' << t.played << ' ' << t.win << ' ' << t.draw << ' ' << t.loss << ' '
             << t.goals_for << ' ' << t.goals_against << ' ' << t.diff() << ' ' << t.points << '\n';
    }
    return 0;
}
