// The user's goals.
export { goals, addGoals, createGoalsStore, goalStatusEnum, isGoalStatus } from './goals';
export type { Goals, GoalsStore, GoalInput } from './goals';
